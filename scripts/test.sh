#!/usr/bin/env bash
# Sets up this machine, builds both architectures and runs every test under Wine, each build
# in a fresh Wine prefix of the build tree, on a private X server; then the bounded fuzz runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

source scripts/lib/wine.sh
source scripts/lib/build.sh
wine_locale
bash scripts/deps.sh test
# where 32-bit programs cannot run, the i686 build is built and its tests without Wine run
wine_machine
for arch in i686 x86_64; do
  configure_tree "build/$arch" "$arch" >/dev/null
  cmake --build "build/$arch" -j"$jobs"
done

trap wine_env_stop EXIT
xvfb_start

status=0
for arch in i686 x86_64; do
  echo "== tests of the $arch build"
  # a machine of its own for each build: nothing one leaves running or registered meets the other
  # (none for an i686 build that is not run: wine-run skips its programs)
  under_wine=1
  if [ "$arch" = i686 ] && [ -n "${WINE_NO_32BIT:-}" ]; then under_wine=0; fi
  [ $under_wine = 0 ] || wine_prefix_new "$root/build/wineprefix-$arch"
  logs=build/$arch/Testing/Temporary
  rm -rf "build/$arch/wine-run-reruns" "$logs"/LastTest*.log
  # each pass's log beside the other's (scripts/lib/results.sh reads both)
  keep_log() { if [ -f "$logs/LastTest.log" ]; then mv "$logs/LastTest.log" "$logs/LastTest-$1.log"; fi; }
  export WINE_RUN_RERUNS=$root/build/$arch/wine-run-reruns
  # the unit tests get one attempt: in one thread, a case that fails has found something
  ctest --test-dir "build/$arch" --output-on-failure -j"$jobs" -LE e2e || status=1
  keep_log unit
  # real windows under Wine on a busy machine now and then miss a moment: an end-to-end case
  # that fails is run once more, and is listed below when it passed then
  ctest --test-dir "build/$arch" --output-on-failure -j"$jobs" -L e2e --repeat until-pass:2 ||
    status=1
  keep_log e2e
  [ $under_wine = 0 ] || wineserver -k
done
unset WINE_RUN_RERUNS
echo "== second attempts (cases that passed only when run again, and programs whose start failed)"
source scripts/lib/results.sh
retried=$(for arch in i686 x86_64; do second_attempts "$arch"; done)
echo "${retried:-none}"
bash scripts/fuzz.sh --figures build/fuzz/figures.tsv || status=1
bash scripts/reliability.sh build/fuzz/figures.tsv build/reliability.md || status=1
echo "== summary"
for arch in i686 x86_64; do
  results "$arch" | awk -F'\t' -v arch="$arch" '
    { n++; if ($2 == "skipped") s++; else if ($2 == "failed") f++; else p++ }
    $2 == "passed on second attempt" { again++ }
    END { printf "%s build: %d tests, %d passed (%d of them on a second attempt), %d skipped, " \
                 "%d failed\n", arch, n, p, again, s, f }'
done
[ -z "${WINE_NO_32BIT:-}" ] || echo "$WINE_NO_32BIT"
exit $status
