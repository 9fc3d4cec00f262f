#!/usr/bin/env bash
# Runs the README's two commands as a newcomer would: in a minimal Debian 12 root
# (debootstrap --variant=minbase bookworm, plus git and ca-certificates), on a clone of the
# current commit, as root, with no LANG and CI=true. Prints each command's exit status, the
# setup's size and stub size there, and the SHA-256 of the shipped files built there and in
# this checkout. Needs root and the Debian mirror of this machine's apt sources; takes about a
# quarter of an hour. Not part of the tests.
#
#   scripts/fresh-debian.sh [--keep-cache]
#
# The debootstrapped root is cached in /var/cache/arbolix-fresh-debian (FRESH_DEBIAN_CACHE);
# each run unpacks it anew in /var/tmp/arbolix-fresh-debian (FRESH_DEBIAN_DIR), which stays
# for inspection until the next run. Logs: test.log and run.log there.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
cache=${FRESH_DEBIAN_CACHE:-/var/cache/arbolix-fresh-debian}
work=${FRESH_DEBIAN_DIR:-/var/tmp/arbolix-fresh-debian}
root=$work/root
suite=bookworm

[ "$(id -u)" -eq 0 ] || { echo "fresh-debian.sh: run it as root (it builds a chroot)" >&2; exit 2; }
export LC_ALL=C.UTF-8

# the Debian mirrors of this machine: "URI SUITE" for every bookworm suite of its apt sources
host_sources() {
  {
    cat /etc/apt/sources.list 2>/dev/null || true
    for f in /etc/apt/sources.list.d/*.list; do [ -e "$f" ] && cat "$f"; done
  } | awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) while ($i !~ /\]$/) i++; if ($2 ~ /^\[/) i++;
                         print $i, $(i + 1) }'
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    awk 'function flush() { if (deb) for (u in uris) for (s in suites) print uris[u], suites[s]
                            deb = 0; split("", uris); split("", suites) }
         /^[ \t]*$/ { flush(); next }
         /^Types:/ { deb = / deb( |$)/ }
         /^URIs:/ { split(substr($0, 6), a, " "); for (k in a) uris[k] = a[k] }
         /^Suites:/ { split(substr($0, 8), a, " "); for (k in a) suites[k] = a[k] }
         /^Enabled: *no/ { deb = 0 }
         END { flush() }' "$f"
  done
}
sources=$(host_sources | awk -v s="$suite" '$2 == s || index($2, s "-") == 1' | sort -u)
mirror=$(echo "$sources" | awk -v s="$suite" '$2 == s { print $1; exit }')
if [ -z "$mirror" ]; then
  echo "fresh-debian.sh: no Debian $suite mirror in this machine's apt sources" >&2
  exit 2
fi

mounted=()
chroot_pids() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && echo "${p#/proc/}"
  done
  return 0
}
cleanup() {
  # what the commands left running in the root (a wineserver, an Xvfb) would hold the mounts
  local pids
  pids=$(chroot_pids)
  if [ -n "$pids" ]; then kill $pids 2>/dev/null || true; sleep 2; fi
  pids=$(chroot_pids)
  [ -z "$pids" ] || kill -9 $pids 2>/dev/null || true
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" ||
      echo "fresh-debian.sh: could not unmount ${mounted[i]}" >&2
  done
  mounted=()
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mount_in() { # mount_in TARGET mount-arguments...
  local target=$root$1
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounted+=("$target")
}

if ! command -v debootstrap >/dev/null; then
  echo "Installing debootstrap"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
fi

# the cached base: minbase with git and ca-certificates, keyed by the mirror and the suite
mkdir -p "$cache"
base=$cache/$suite-minbase-$(echo "$sources" | sha1sum | cut -c1-12).tar
if [ ! -s "$base" ]; then
  echo "== debootstrap --variant=minbase $suite from $mirror (once; cached in $base)"
  rm -rf "$work"
  mkdir -p "$root"
  debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
    tail -n 20 "$work/debootstrap.log" >&2; exit 1; }
  echo "$sources" | awk '{ print "deb", $1, $2, "main" }' >"$root/etc/apt/sources.list"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mount_in /proc -t proc proc
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    sh -c 'apt-get update -qq && apt-get install -y -qq git ca-certificates >/dev/null &&
           apt-get clean && rm -rf /var/lib/apt/lists/*'
  cleanup
  tar -C "$root" -cf "$base.part" . && mv "$base.part" "$base"
fi

echo "== a fresh root in $root"
rm -rf "$work"
mkdir -p "$root"
tar -C "$root" -xf "$base"
cp /etc/resolv.conf "$root/etc/resolv.conf"
commit=$(git rev-parse HEAD)
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  echo "note: this checkout has uncommitted changes; the root gets commit $commit without them"
git clone -q --no-hardlinks "$repo" "$root/root/arbolix"
git -C "$root/root/arbolix" checkout -q --detach "$commit"

mount_in /proc -t proc proc
mount_in /sys -t sysfs sysfs
mount_in /dev --bind /dev
mount_in /dev/pts --bind /dev/pts
mount_in /dev/shm -t tmpfs -o mode=1777 tmpfs
mount_in /tmp -t tmpfs -o mode=1777 tmpfs

# in_root NAME COMMAND: runs COMMAND in the project's clone as root with no LANG, logs it to
# NAME.log, and prints its exit status
in_root() {
  local name=$1 command=$2 status=0
  echo "== $command (log: $work/$name.log)"
  chroot "$root" /usr/bin/env -i HOME=/root CI=true \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /root/arbolix && $command" </dev/null >"$work/$name.log" 2>&1 || status=$?
  tail -n 15 "$work/$name.log"
  echo "$command: exit status $status"
  eval "${name}_status=$status"
}
in_root test "bash scripts/test.sh"
in_root run "bash scripts/run.sh"

# stub_size TREE: what the size test of the i686 build measured there
stub_size() {
  grep -h -o 'ArbolixSetup.exe: [0-9]* bytes, payload resource [0-9]* bytes, stub [0-9]* bytes' \
    "$1"/build/i686/Testing/Temporary/LastTest*.log 2>/dev/null | tail -n 1 || echo "not measured"
}
echo "== the i686 setup"
echo "fresh root:   $(stub_size "$root/root/arbolix")"
echo "this machine: $(stub_size "$repo")"
shipped=(build/i686/setup/ArbolixSetup.exe build/i686/product/uninstall/Uninstall.exe
  build/i686/payload.bin)
for f in "${shipped[@]}"; do
  for where in "fresh root:$root/root/arbolix" "this machine:$repo"; do
    if [ -f "${where#*:}/$f" ]; then
      printf '%-13s %s\n' "${where%%:*}:" "$(cd "${where#*:}" && sha256sum "$f")"
    else
      printf '%-13s %s missing\n' "${where%%:*}:" "$f"
    fi
  done
done
echo "test command: exit status $test_status; run command: exit status $run_status"
[ "$test_status" -eq 0 ] && [ "$run_status" -eq 0 ]
