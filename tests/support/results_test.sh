#!/usr/bin/env bash
# scripts/lib/results.sh on the logs of a real CTest run in two passes, as the test command
# makes them: every kind of result CTest writes reads back as the summary and the reliability
# report count it.
#
#   bash results_test.sh SOURCE WORK
set -euo pipefail
source=$1 work=$2
rm -rf "$work"
mkdir -p "$work/project"
cat >"$work/project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(results NONE)
enable_testing()
add_test(NAME Case.Passes COMMAND true)
add_test(NAME Case.Fails COMMAND false)
add_test(NAME Case.PassesByItsOutput COMMAND echo "the line it must print")
set_tests_properties(Case.PassesByItsOutput PROPERTIES PASS_REGULAR_EXPRESSION "must print")
add_test(NAME Case.FailsByItsOutput COMMAND echo "another line")
set_tests_properties(Case.FailsByItsOutput PROPERTIES PASS_REGULAR_EXPRESSION "must print")
add_test(NAME Case.SkippedByGoogleTest COMMAND echo "[  SKIPPED ] Case.SkippedByGoogleTest")
add_test(NAME Case.SkippedByWineRun COMMAND sh -c
  "echo 'wine-run: not run: this machine cannot run 32-bit programs (here)'; exit 77")
set_tests_properties(Case.SkippedByWineRun PROPERTIES SKIP_RETURN_CODE 77)
# fails the first time it runs in this tree
add_test(NAME Case.PassesOnSecondAttempt COMMAND sh -c "[ -e ran ] || { touch ran; exit 1; }")
add_test(NAME Case.FailsTwice COMMAND false)
set_tests_properties(Case.PassesOnSecondAttempt Case.FailsTwice PROPERTIES LABELS e2e)
EOF
tree=$work/build/fixture
cmake -S "$work/project" -B "$tree" >/dev/null
logs=$tree/Testing/Temporary
ctest --test-dir "$tree" -LE e2e >/dev/null 2>&1 || true
mv "$logs/LastTest.log" "$logs/LastTest-unit.log"
ctest --test-dir "$tree" -L e2e --repeat until-pass:2 >/dev/null 2>&1 || true
mv "$logs/LastTest.log" "$logs/LastTest-e2e.log"

source "$source/scripts/lib/results.sh"
cd "$work"
expected=$(printf '%s\t%s\n' \
  Case.Fails failed \
  Case.FailsByItsOutput failed \
  Case.FailsTwice failed \
  Case.Passes passed \
  Case.PassesByItsOutput passed \
  Case.PassesOnSecondAttempt "passed on second attempt" \
  Case.SkippedByGoogleTest skipped \
  Case.SkippedByWineRun skipped)
if ! diff <(echo "$expected") <(results fixture); then
  echo "FAILED: results of $tree (< expected, > read)"
  exit 1
fi
echo "results: every kind of result read back as expected"
