#!/usr/bin/env bash
# Installs the Debian packages that the named purposes need, and nothing when they are all
# there:
#
#   scripts/deps.sh PURPOSE...
#
#   build  the cross build of both architectures, the host packer and the signed test release
#   test   the suite: build, wine and the native fuzz targets
#   run    scripts/run.sh: build, wine and the screenshots of the tour
#   bench  scripts/bench.sh: build, wine, the peer installer and the report's scripts
set -euo pipefail

build=(cmake make g++ zlib1g-dev libzopfli-dev googletest
       g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
       binutils-source xz-utils osslsigncode openssl)
wine=(wine wine64 wine32:i386 xvfb x11-utils)

[ $# -gt 0 ] || { echo "usage: scripts/deps.sh build|test|run|bench..." >&2; exit 2; }
packages=()
for purpose in "$@"; do
  case $purpose in
    build) packages+=("${build[@]}") ;;
    test) packages+=("${build[@]}" "${wine[@]}" clang libclang-rt-14-dev python3) ;;
    run) packages+=("${build[@]}" "${wine[@]}" imagemagick) ;;
    bench) packages+=("${build[@]}" "${wine[@]}" nsis python3) ;;
    *) echo "scripts/deps.sh: unknown purpose $purpose" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
