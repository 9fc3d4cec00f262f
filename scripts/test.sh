#!/usr/bin/env bash
# Sets up this machine, builds both architectures and runs every test under Wine, each build
# in a fresh Wine prefix of the build tree, on a private X server; then the bounded fuzz runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

bash scripts/deps.sh test
for arch in i686 x86_64; do
  cmake -S . -B "build/$arch" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-$arch.cmake" >/dev/null
  cmake --build "build/$arch" -j"$jobs"
done

source scripts/wine-env.sh
trap wine_env_stop EXIT
xvfb_start

status=0
for arch in i686 x86_64; do
  echo "== tests of the $arch build"
  # a machine of its own for each build: nothing one leaves running or registered meets the other
  wine_prefix_new "$root/build/wineprefix-$arch"
  # a case that fails is run once more: real windows under Wine on a busy machine now and then
  # miss a moment; one that fails twice fails the run, and the log shows both attempts
  ctest --test-dir "build/$arch" --output-on-failure -j"$jobs" --repeat until-pass:2 || status=1
  wineserver -k
done
bash scripts/fuzz.sh --figures build/fuzz/figures.tsv || status=1
bash scripts/reliability.sh build/fuzz/figures.tsv build/reliability.md || status=1
exit $status
