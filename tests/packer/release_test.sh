#!/usr/bin/env bash
# A release as the release steps make it, and the walkthrough of docs/packer.md as a new
# member of a product team follows it, both in a clone of the commit under test with a build
# folder of its own:
#
#   bash release_test.sh SOURCE WORK [signed|walkthrough]
#
# signed: scripts/release.sh --sign with a throwaway certificate, the password on standard
# input and a local timestamp authority (tsa.py: openssl ts on 127.0.0.1, stopped by this
# test); every signature verifies with its timestamp, no signing command line carried the
# password, the stub is unsigned, SHA256SUMS holds, no test was built, the signed setup still
# lists and verifies a folder that extract wrote, and a wrong password stops the release with
# one line naming the program. walkthrough: every command after a `$` in the
# walkthrough's blocks, as written and in order (a line ending in `\` or a here-document goes
# on), each exits with 0 and prints the lines shown under it (`...` standing for anything).
# Without a third argument, both.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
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
  # the timestamp authority's throwaway certificate: for timestamps only
  keys=$work/keys
  cat >"$keys/tsa.cnf" <<EOF
[ req ]
distinguished_name = dn
[ dn ]
[ tsa_cert ]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = $keys/tsa.serial
crypto_device = builtin
signer_cert = $keys/tsa-cert.pem
signer_key = $keys/tsa-key.pem
signer_digest = sha256
default_policy = 1.3.6.1.4.1.55555.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
EOF
  echo 01 >"$keys/tsa.serial"
  openssl req -x509 -newkey rsa:2048 -sha256 -days 30 -nodes -subj "/CN=Arbolix test timestamps" \
    -keyout "$keys/tsa-key.pem" -out "$keys/tsa-cert.pem" -config "$keys/tsa.cnf" \
    -extensions tsa_cert 2>/dev/null
  # on loopback only, for at most the test's own time limit, and stopped when the test ends
  python3 "$here/tsa.py" "$keys/tsa.cnf" "$work/tsa.port" 900 2>"$work/tsa.log" &
  tsa=$!
  trap 'kill $tsa 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    [ -s "$work/tsa.port" ] || ! kill -0 $tsa 2>/dev/null || sleep 0.1
  done
  if [ ! -s "$work/tsa.port" ]; then
    cat "$work/tsa.log"
    echo "FAILED: the timestamp authority did not start"
    exit 1
  fi
  url=http://127.0.0.1:$(cat "$work/tsa.port")/
  # every osslsigncode command line, recorded on the way to the real one
  mkdir -p "$work/bin"
  cat >"$work/bin/osslsigncode" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$work/osslsigncode.commands"
exec $(command -v osslsigncode) "\$@"
EOF
  chmod +x "$work/bin/osslsigncode"

  echo "== scripts/release.sh --sign CERT KEY - --timestamp $url (commit $commit)"
  if ! PATH=$work/bin:$PATH ARBOLIX_SIGN_TSA_CA=$keys/tsa-cert.pem \
       bash scripts/release.sh --sign "$keys/cert.pem" "$keys/key.pem" - --timestamp "$url" \
       <"$keys/pass.txt" >"$work/release.log" 2>&1; then
    cat "$work/release.log"
    echo "FAILED: scripts/release.sh --sign"
    exit 1
  fi
  tail -n 18 "$work/release.log"
  out=build/release
  for f in ArbolixSetup.exe ArbolixSetupStub.exe packer packer.exe Arbolix.exe Uninstall.exe \
           SHA256SUMS; do
    [ -f "$out/$f" ] || fail "build/release/$f is missing"
  done
  for program in Arbolix.exe Uninstall.exe ArbolixSetup.exe packer.exe; do
    verified=$(osslsigncode verify -CAfile "$keys/cert.pem" -TSA-CAfile "$keys/tsa-cert.pem" \
               -in "$out/$program" 2>&1)
    grep -q '^Signature verification: ok' <<<"$verified" ||
      fail "$program: the signature does not verify"
    grep -q '^Timestamp Server Signature verification: ok' <<<"$verified" ||
      fail "$program: the timestamp does not verify"
    # the line of osslsigncode 2.5 (Debian 12), and of later versions
    grep -Eq 'Timestamp time:|The signature is timestamped:' <<<"$verified" ||
      fail "$program: no timestamp"
    grep -q "^$program: Timestamp time: " "$work/release.log" ||
      fail "$program: the release does not show its timestamp"
  done
  # the password reached osslsigncode through -readpass, on no command line
  signings=$(grep -c '^sign ' "$work/osslsigncode.commands" || true)
  [ "$signings" -eq 4 ] || fail "$signings signing commands instead of 4"
  ! grep -qF "$(cat "$keys/pass.txt")" "$work/osslsigncode.commands" ||
    fail "the password was on a command line"
  readpass=$(grep '^sign ' "$work/osslsigncode.commands" | grep -- ' -readpass ' |
             grep -cF -- " -ts $url " || true)
  [ "$readpass" -eq 4 ] || fail "$((4 - readpass)) signatures made without -readpass and -ts"
  # packer build takes only an unsigned stub
  if osslsigncode verify -CAfile "$keys/cert.pem" -in "$out/ArbolixSetupStub.exe" \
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

  # a wrong password: one line that names the program whose signing failed, and exit 1
  echo wrong >"$keys/wrong.txt"
  status=0
  bash scripts/release.sh --sign "$keys/cert.pem" "$keys/key.pem" "$keys/wrong.txt" \
    >"$work/wrong.log" 2>&1 || status=$?
  echo "a wrong password: exit $status, $(tail -n 1 "$work/wrong.log")"
  [ "$status" -eq 1 ] || fail "a wrong password gave exit $status"
  tail -n 1 "$work/wrong.log" |
    grep -qE '^scripts/release.sh: signing (Arbolix|Uninstall|packer)\.exe failed: .*Wrong password' ||
    fail "a wrong password is not one line naming the program"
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
