#!/usr/bin/env bash
# A release as the release steps make it, and the walkthrough of docs/packer.md as a new
# member of a product team follows it, both in a clone of the commit under test with a build
# folder of its own:
#
#   bash release_test.sh SOURCE WORK [signed|walkthrough]
#
# signed: scripts/release.sh --sign with a throwaway certificate; every signature verifies,
# the stub is unsigned, SHA256SUMS holds, no test was built, and the signed setup still lists
# and verifies a folder that extract wrote. walkthrough: every command after a `$` in the
# walkthrough's blocks, as written and in order (a line ending in `\` or a here-document goes
# on), each exits with 0 and prints the lines shown under it (`...` standing for anything).
# Without a third argument, both.
set -euo pipefail
source=$1 work=$2 part=${3:-both}
commit=$(git -C "$source" rev-parse HEAD)
if [ -n "$(git -C "$source" status --porcelain --untracked-files=no)" ]; then
  echo "note: $source has changes that are not committed; the test runs $commit without them"
fi
rm -rf "$work"
mkdir -p "$work/keys"
git clone -q "$source" "$work/clone"
git -C "$work/clone" checkout -q --detach "$commit"
cd "$work/clone"
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# the throwaway certificate, outside the clone
echo throwaway >"$work/keys/pass.txt"
openssl req -x509 -newkey rsa:2048 -sha256 -days 30 -subj "/CN=Arbolix test release" \
  -keyout "$work/keys/key.pem" -out "$work/keys/cert.pem" -passout "file:$work/keys/pass.txt" \
  2>/dev/null
# a shared machine: fewer jobs than processors
export JOBS=${JOBS:-4}

if [ "$part" != walkthrough ]; then
  echo "== scripts/release.sh --sign (commit $commit)"
  if ! bash scripts/release.sh --sign "$work/keys/cert.pem" "$work/keys/key.pem" \
       "$work/keys/pass.txt" >"$work/release.log" 2>&1; then
    cat "$work/release.log"
    echo "FAILED: scripts/release.sh --sign"
    exit 1
  fi
  tail -n 14 "$work/release.log"
  out=build/release
  for f in ArbolixSetup.exe ArbolixSetupStub.exe packer packer.exe Arbolix.exe Uninstall.exe \
           SHA256SUMS; do
    [ -f "$out/$f" ] || fail "build/release/$f is missing"
  done
  for program in Arbolix.exe Uninstall.exe ArbolixSetup.exe packer.exe; do
    osslsigncode verify -CAfile "$work/keys/cert.pem" -in "$out/$program" 2>&1 |
      grep -q '^Signature verification: ok' || fail "$program: the signature does not verify"
  done
  # packer build takes only an unsigned stub
  if osslsigncode verify -CAfile "$work/keys/cert.pem" -in "$out/ArbolixSetupStub.exe" \
     >/dev/null 2>&1; then
    fail "the stub is signed"
  fi
  (cd "$out" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not hold"
  [ "$(wc -l <"$out/SHA256SUMS")" -eq 6 ] || fail "SHA256SUMS does not list the six programs"
  # only what a release needs: no test program, not even the host packer's
  tests_built=$(find "$out/tree" -name '*_tests*' -type f -perm -u+x | head -n 3)
  [ -z "$tests_built" ] || fail "the release built tests: $tests_built"
  "$out/packer" list "$out/ArbolixSetup.exe" | tail -n 1 | grep -q '^88 entries;' ||
    fail "the signed setup does not list"
  "$out/packer" extract "$out/ArbolixSetup.exe" "$work/extracted" >/dev/null ||
    fail "extract of the signed setup"
  "$out/packer" verify "$out/ArbolixSetup.exe" "$work/extracted" |
    grep -q '^88 entries: 86 intact, 0 missing or different, 2 skipped' ||
    fail "the signed setup does not verify what extract wrote"
fi

if [ "$part" != signed ]; then
  # the team's certificate, as the walkthrough names it
  cp "$work/keys/cert.pem" team-cert.pem
  cp "$work/keys/key.pem" team-key.pem
  cp "$work/keys/pass.txt" team-key.pass
  # records of the walkthrough: a command, \037, the lines shown under it; each ends with \036
  awk '
    /^## / { inside = ($0 == "## A product team'"'"'s walkthrough") }
    !inside { next }
    /^```/ { if (fence && command != "") { printf "%s\037%s\036", command, shown }
             fence = !fence; command = ""; shown = ""; next }
    !fence { next }
    heredoc != "" { command = command "\n" $0; if ($0 == heredoc) heredoc = ""; next }
    more { command = command "\n" $0; more = /\\$/; next }
    /^\$ / { if (command != "") printf "%s\037%s\036", command, shown
             command = substr($0, 3); shown = ""; more = /\\$/
             if (match(command, /<<'"'"'?[A-Z]+'"'"'?$/)) {
               heredoc = substr(command, RSTART + 2); gsub(/'"'"'/, "", heredoc) }
             next }
    command != "" { shown = shown $0 "\n" }
  ' "$work/clone/docs/packer.md" >"$work/walkthrough.records"
  commands=0
  while IFS= read -r -d $'\036' record; do
    command=${record%%$'\037'*}
    shown=${record#*$'\037'}
    commands=$((commands + 1))
    echo "\$ $command"
    status=0
    output=$(bash -c "$command" 2>&1) || status=$?
    printf '%s\n' "$output"
    [ "$status" -eq 0 ] || { fail "exit $status: $command"; continue; }
    while IFS= read -r line; do
      [ -n "$line" ] || continue
      # the shown line as a whole-line pattern, `...` matching anything
      pattern=$(printf '%s' "$line" | sed -e 's/[][\.*^$+?(){}|/]/\\&/g' -e 's/\\\.\\\.\\\./.*/g')
      grep -qxE -- "$pattern" <<<"$output" || fail "the walkthrough shows a line that was not printed: $line"
    done <<<"$shown"
  done <"$work/walkthrough.records"
  [ "$commands" -ge 10 ] || fail "only $commands commands found in the walkthrough"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "release as expected"
