#!/usr/bin/env bash
# scripts/wine-run when the Wine loader dies as a program starts, in both forms seen under
# load (its hook WINE_RUN_CRASH_ONCE makes the first start fail so): a SIGSEGV of the loader
# (139) and start.exe's "ShellExecuteEx failed" with status 1. In a CTest run of a fixture
# project, as the test command runs one, a case and the listing of a test program's cases
# when CTest starts (as gtest_discover_tests lists them) are each run once more and pass, the
# run exits 0, and the test command's second attempts name each one with its first attempt.
#
#   bash wine_run_rerun_test.sh SOURCE WORK PROGRAM LISTED
# PROGRAM: a program of the build that prints "Usage:" for --help; LISTED: a test program.
set -euo pipefail
source=$1 work=$2 program=$3 listed=$4
wine_run=$source/scripts/wine-run
# where wine-run does not start this build's programs there is nothing to see
if out=$("$wine_run" "$program" --help 2>&1); [[ "$out" == *"not run: "* ]]; then
  echo "$out"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/project"
cat >"$work/project/CMakeLists.txt" <<EOF2
cmake_minimum_required(VERSION 3.20)
project(reruns NONE)
enable_testing()
add_test(NAME Start.LoaderCrash COMMAND env WINE_RUN_CRASH_ONCE=segv:$work/segv.once
  $wine_run $program --help)
add_test(NAME Start.StartExeFailed COMMAND env WINE_RUN_CRASH_ONCE=start:$work/start.once
  $wine_run $program --help)
set_tests_properties(Start.LoaderCrash Start.StartExeFailed PROPERTIES
  PASS_REGULAR_EXPRESSION "Usage:")
set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES $work/project/listing.cmake)
EOF2
# the listing's first case becomes a test, as CTest's discovery of a test program adds its cases
cat >"$work/project/listing.cmake" <<EOF2
execute_process(COMMAND env WINE_RUN_CRASH_ONCE=start:$work/listing.once
  $wine_run $listed --gtest_list_tests RESULT_VARIABLE status OUTPUT_VARIABLE listing)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "listing $listed failed with \${status}: \${listing}")
endif()
string(REGEX MATCH "[A-Za-z]+\\\\.\\n  [A-Za-z]+" first "\${listing}")
string(REGEX REPLACE "\\n *" "" first "\${first}")
add_test(Listed.\${first} true)
EOF2
tree=$work/build/fixture
cmake -S "$work/project" -B "$tree" >/dev/null
status=0
WINE_RUN_RERUNS=$tree/wine-run-reruns ctest --test-dir "$tree" >"$work/ctest.out" 2>&1 ||
  status=$?
logs=$tree/Testing/Temporary
mv "$logs/LastTest.log" "$logs/LastTest-unit.log"
fail() { echo "FAILED: $*"; cat "$work/ctest.out"; exit 1; }
[ $status -eq 0 ] || fail "the run ended with $status, expected 0"

source "$source/scripts/lib/results.sh"
cd "$work"
read_back=$(results fixture)
[ "$(echo "$read_back" | cut -f2 | sort -u)" = passed ] || fail "results: $read_back"
[ "$(echo "$read_back" | grep -c '^Listed\.[A-Za-z]*\.[A-Za-z]*'$'\t')" = 1 ] ||
  fail "no case of $listed was listed: $read_back"
listing=$(second_attempts fixture)
start_failed="rerun after a start that failed (status 1, start.exe's ShellExecuteEx failed)"
for first in "rerun after a loader crash (status 139): $program --help" \
  "$start_failed: $program --help" "$start_failed: $listed --gtest_list_tests"; do
  [[ "$listing" == *"-- fixture: $first; its first attempt"* ]] ||
    fail "the second attempts do not name \"$first\":"$'\n'"$listing"
done
[[ "$listing" == *"   | ShellExecuteEx failed: Internal error."* ]] ||
  fail "the first attempt's output is not shown:"$'\n'"$listing"
echo "wine-run: every start that failed was run again, passed and is listed"
