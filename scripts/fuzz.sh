#!/usr/bin/env bash
# Builds the native fuzz targets (clang, libFuzzer, AddressSanitizer, UBSan) and runs each for a
# bounded time, after replaying its regression inputs. Prints the executions and any crash, and
# exits non-zero when a target crashed.
#
#   scripts/fuzz.sh [--seconds N] [--figures FILE] [target...]
#
# N defaults to 60 (or FUZZ_SECONDS). FILE receives one line per target: name, executions,
# crashes, seconds. Targets default to all. New inputs go to build/fuzz/corpus/<target>, crash
# inputs to build/fuzz/crashes/<target>; a crash input belongs in fuzz/regressions/<target>.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${FUZZ_SECONDS:-60}
figures=""
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --figures) figures=$2; shift 2 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=(archive roundtrip logread)

build=$root/build/fuzz
# FUZZ_SOURCE: another checkout whose code is fuzzed with this one's targets
CC=clang CXX=clang++ cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DARBOLIX_ROOT="${FUZZ_SOURCE:-$root}" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# run_target NAME: replay, then fuzz; the log and a figures line go to build/fuzz/NAME.*
run_target() {
  local name=$1 binary=$build/fuzz_$1 log=$build/$1.log
  local corpus=$build/corpus/$1 crashes=$build/crashes/$1
  rm -rf "$crashes"
  mkdir -p "$corpus" "$crashes"
  : >"$log"
  local replayed=0 status=0
  if compgen -G "fuzz/regressions/$name/*" >/dev/null; then
    replayed=$(ls "fuzz/regressions/$name" | wc -l)
    "$binary" -artifact_prefix="$crashes/" fuzz/regressions/"$name"/* >>"$log" 2>&1 || status=1
  fi
  if [ $status -eq 0 ]; then
    "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$crashes/" "$corpus" "fuzz/corpus/$name" >>"$log" 2>&1 || status=1
  fi
  local executions crashed
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  executions=$(( ${executions:-0} + replayed ))
  crashed=$(find "$crashes" -type f | wc -l)
  [ $status -eq 0 ] || [ "$crashed" -gt 0 ] || crashed=1
  printf '%s\t%s\t%s\t%s\n' "$name" "$executions" "$crashed" "$seconds" >"$build/$name.figures"
}

for name in "${targets[@]}"; do
  [ -x "$build/fuzz_$name" ] || { echo "fuzz.sh: no target $name" >&2; exit 2; }
done
echo "== fuzzing ${targets[*]} for ${seconds} s each"
pids=()
for name in "${targets[@]}"; do
  run_target "$name" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

status=0
[ -z "$figures" ] || : >"$figures"
for name in "${targets[@]}"; do
  IFS=$'\t' read -r _ executions crashed _ <"$build/$name.figures"
  [ -z "$figures" ] || cat "$build/$name.figures" >>"$figures"
  if [ "$crashed" -eq 0 ]; then
    echo "fuzz $name: $executions executions, no crash"
  else
    status=1
    echo "fuzz $name: $executions executions, CRASH (inputs in $build/crashes/$name):"
    grep -E -m 20 'ERROR: |runtime error|SUMMARY|deadly signal|Test unit written' \
      "$build/$name.log" | sed 's/^/  /'
  fi
done
exit $status
