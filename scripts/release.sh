#!/usr/bin/env bash
# Builds, from a clean clone, what a product team is handed, into build/release/:
#
#   bash scripts/release.sh [--sign CERT KEY [PASSFILE] [--timestamp URL]]
#
#   ArbolixSetup.exe      the setup (i686, the build we ship)
#   ArbolixSetupStub.exe  its stub, which `packer build` makes a team's setup from
#   packer                the host packer (Linux)
#   packer.exe            the packer for Windows
#   Arbolix.exe           the programs of the payload
#   Uninstall.exe
#   SHA256SUMS            the SHA-256 of each of them
#
# With a certificate and its key (PEM files; the key's password from PASSFILE, from standard
# input when PASSFILE is -, or from ARBOLIX_SIGN_PASSWORD in the environment, or none; never
# on a command line) Arbolix.exe and Uninstall.exe are signed before they go into the
# payload, the setup after, and packer.exe, each timestamped by the RFC 3161 server at URL
# when --timestamp names one; each signature is then checked with `osslsigncode verify`
# against ARBOLIX_SIGN_CA (the file of the certificate's root) or, without it, CERT itself (a
# self-signed certificate), and its timestamp against ARBOLIX_SIGN_TSA_CA (the timestamp
# server's root; without it, the system's certificate authorities). The stub stays unsigned:
# `packer build` takes only an unsigned stub. The host packer and the sums are no Windows
# programs. Only the release is built, not the tests; the CMake build is build/release/tree,
# made anew each time. JOBS sets the number of compile jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/release.sh [--sign CERT KEY [PASSFILE|-] [--timestamp URL]]" >&2
  exit 2
}
# an existing file as an absolute path (the build runs elsewhere), or a stop naming it
existing() {
  [ -f "$1" ] || { echo "scripts/release.sh: $1: no such file" >&2; exit 1; }
  realpath -- "$1"
}

cert="" key="" passfile="" timestamp=""
if [ $# -gt 0 ]; then
  { [ "$1" = --sign ] && [ $# -ge 3 ]; } || usage
  cert=$(existing "$2")
  key=$(existing "$3")
  shift 3
  if [ $# -gt 0 ] && [ "$1" != --timestamp ]; then
    if [ "$1" = - ]; then
      # read here, handed to the build in its environment only
      IFS= read -r ARBOLIX_SIGN_PASSWORD || [ -n "$ARBOLIX_SIGN_PASSWORD" ] ||
        { echo "scripts/release.sh: no password on standard input" >&2; exit 1; }
      export ARBOLIX_SIGN_PASSWORD
    else
      passfile=$(existing "$1")
    fi
    shift
  fi
  if [ $# -gt 0 ]; then
    { [ "$1" = --timestamp ] && [ $# -eq 2 ]; } || usage
    case $2 in
      http://?* | https://?*) timestamp=$2 ;;
      *) echo "scripts/release.sh: $2: not an http:// or https:// address" >&2; exit 1 ;;
    esac
  fi
fi
ca="" tsa_ca=()
if [ -n "$cert" ]; then
  ca=$(existing "${ARBOLIX_SIGN_CA:-$cert}")
  [ -z "${ARBOLIX_SIGN_TSA_CA:-}" ] || tsa_ca=(-TSA-CAfile "$(existing "$ARBOLIX_SIGN_TSA_CA")")
fi

bash scripts/deps.sh build
source scripts/lib/build.sh

out=build/release
tree=$out/tree
rm -rf "$out"
mkdir -p "$tree"
configure_tree "$tree" i686 -DARBOLIX_TESTS=OFF \
  -DARBOLIX_SIGN_CERT="$cert" -DARBOLIX_SIGN_KEY="$key" -DARBOLIX_SIGN_PASSWORD_FILE="$passfile" \
  -DARBOLIX_SIGN_TIMESTAMP_URL="$timestamp" \
  >"$tree/configure.log" || { cat "$tree/configure.log" >&2; exit 1; }
# the setup (with the stub, the programs and the host packer it needs) and packer.exe; a
# signature that fails stops the build with one line naming the program and the reason
if ! cmake --build "$tree" -j"${JOBS:-$(nproc)}" --target setup_program packer \
     >"$tree/build.log" 2>&1; then
  if reason=$(grep -m1 '^signing .* failed: ' "$tree/build.log"); then
    echo "scripts/release.sh: $reason" >&2
  else
    tail -n 40 "$tree/build.log" >&2
    echo "scripts/release.sh: the build failed (the whole log: $tree/build.log)" >&2
  fi
  exit 1
fi

cp "$tree/setup/ArbolixSetup.exe" "$tree/setup/ArbolixSetupStub.exe" \
   "$tree/host/packer/packer" "$tree/tools/packer/packer.exe" \
   "$tree/product/arbolix/Arbolix.exe" "$tree/product/uninstall/Uninstall.exe" "$out/"
cd "$out"
programs=(ArbolixSetup.exe ArbolixSetupStub.exe packer packer.exe Arbolix.exe Uninstall.exe)

if [ -n "$cert" ]; then
  for program in Arbolix.exe Uninstall.exe ArbolixSetup.exe packer.exe; do
    if ! result=$(osslsigncode verify -CAfile "$ca" "${tsa_ca[@]}" -in "$program" 2>&1) ||
       ! grep -q '^Signature verification: ok' <<<"$result"; then
      echo "scripts/release.sh: the signature of $program does not verify:" >&2
      echo "$result" >&2
      exit 1
    fi
    echo "$program: Signature verification: ok"
    if [ -n "$timestamp" ]; then
      if ! grep -q '^Timestamp Server Signature verification: ok' <<<"$result"; then
        echo "scripts/release.sh: the timestamp of $program does not verify:" >&2
        echo "$result" >&2
        exit 1
      fi
      # osslsigncode 2.5 (Debian 12) says "The signature is timestamped: TIME", later ones
      # "Timestamp time: TIME"
      stamped=$(sed -n -E 's/^[[:space:]]*(Timestamp time|The signature is timestamped): //p' \
                <<<"$result" | head -n1)
      if [ -z "$stamped" ]; then
        echo "scripts/release.sh: $program carries no timestamp:" >&2
        echo "$result" >&2
        exit 1
      fi
      echo "$program: Timestamp time: $stamped"
    fi
  done
fi
# the setup's payload is still found and whole after signing
./packer list ArbolixSetup.exe | tail -n1

sha256sum "${programs[@]}" >SHA256SUMS
echo "build/release:"
ls -l "${programs[@]}" SHA256SUMS | awk '{ printf "  %-22s %9s bytes\n", $NF, $5 }'
if [ -n "$cert" ]; then
  echo "signed: Arbolix.exe, Uninstall.exe, ArbolixSetup.exe, packer.exe (the stub is not)${timestamp:+, timestamped by $timestamp}"
else
  echo "not signed (scripts/release.sh --sign CERT KEY [PASSFILE] [--timestamp URL] signs)"
fi
