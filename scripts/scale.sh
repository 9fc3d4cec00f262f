#!/usr/bin/env bash
# Installs setups of large payloads under Wine with the i686 build's stub: the scale runs,
# outside the test suite (minutes and gigabytes). Each case is a payload of stored random
# files (bench/bigarchive.py); its setup is built with `packer build`, installed by the
# bench's driver into an existing folder, checked with `packer verify`, and its anonymous
# memory sampled through the run (scripts/rss-peak.sh). One line per case goes to stdout
# and to build/scale/results.txt; everything of a case is deleted before the next.
#
#   scripts/scale.sh SIZES...      e.g. scripts/scale.sh 400M,400M,300M 900M,800M
#
# SIZES: the file sizes of one payload, separated by commas (bytes, or K, M, G suffixes), or
# @ARCHIVE for an archive that is there already (the bench's build/bench/P4/payload.arbo).
# OUT: the folder for the cases and results.txt (default build/scale).
# On a machine that cannot run 32-bit programs (scripts/lib/wine.sh) it says so and measures
# nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
[ $# -gt 0 ] || { sed -n '2,15p' "$0"; exit 2; }
source scripts/lib/wine.sh
wine_machine
if [ -n "${WINE_NO_32BIT:-}" ]; then
  echo "scale.sh: the archive limit is that of the i686 setup's 32-bit address space; on this" \
    "machine it is not measured"
  exit 0
fi
out=${OUT:-$root/build/scale}
# STUB, PACKER: another stub or packer than the i686 build's
stub=${STUB:-$root/build/i686/setup/ArbolixSetupStub.exe}
packer=${PACKER:-$root/build/i686/host/packer/packer}
[ -f "$stub" ] && [ -x "$packer" ] || {
  echo "scale.sh: needs the i686 build: cmake --build build/i686" >&2; exit 2; }
# the bench's driver, a target of the i686 build
cmake --build "$root/build/i686" --target bench_driver >/dev/null
mkdir -p "$out/bin"
cp "$root/build/i686/bench/driver.exe" "$out/bin/driver.exe"

trap 'wine_env_stop; rm -rf "$out/case"' EXIT
xvfb_start
wine_prefix_new "$out/prefix"
wine_desktop_hold "$out/bin/driver.exe"
drive=$out/prefix/drive_c

for sizes in "$@"; do
  case=$out/case
  rm -rf "$case" "$drive/scale"
  mkdir -p "$case" "$drive/scale/product"
  source=$case/payload.arbo
  if [ "${sizes#@}" != "$sizes" ]; then
    source=${sizes#@}
  else
    python3 bench/bigarchive.py "$source" ${sizes//,/ }
  fi
  archive=$(stat -c %s "$source")
  line="$sizes | archive $archive bytes"
  if ! "$packer" build --stub "$stub" --archive "$source" \
       --output "$case/ArbolixSetup.exe" >"$case/build.txt" 2>&1; then
    line="$line | refused by packer build: $(tr '\n' ' ' <"$case/build.txt")"
  else
    # the archive is in the setup now
    rm -f "$case/payload.arbo"
    bash scripts/rss-peak.sh "$case/ArbolixSetup.exe" "$case/rss" &
    sampler=$!
    status=0
    wine_exec "$out/bin/driver.exe" setup "$(winpath "$case/result")" \
      "$(winpath "$case/ArbolixSetup.exe")" 'C:\scale\product' >/dev/null 2>&1 </dev/null ||
      status=$?
    wait "$sampler" 2>/dev/null || true
    read -r whole phase _ _ code _ _ <"$case/result" || true
    message=$(sed -n 2p "$case/result" 2>/dev/null)
    if [ $status -eq 0 ] &&
       "$packer" verify "$case/ArbolixSetup.exe" "$drive/scale/product" >"$case/verify.txt" 2>&1
    then
      verdict="installed, verified"
    else
      verdict="NOT installed (driver $status): $(tail -n3 "$case/verify.txt" 2>/dev/null |
        tr '\n' ' ' || true)"
    fi
    line="$line | $verdict | payload phase ${phase:-?} s | whole ${whole:-?} s"
    rss=$(awk '{printf "%.1f MiB", $1 / 1024}' "$case/rss" 2>/dev/null || true)
    line="$line | peak RssAnon ${rss:-not sampled}"
    line="$line | last message: ${message:-none}"
  fi
  echo "$line" | tee -a "$out/results.txt"
  rm -rf "$case" "$drive/scale"
done
