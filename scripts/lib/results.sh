# Sourced by the test command and the reliability report: what the last test run of an
# architecture left in build/ARCH. CTest's logs of the run, one per pass (the test command
# runs the unit tests and the end-to-end cases in passes of their own, see scripts/test.sh),
# and the first attempts of test programs that scripts/wine-run ran again after the Wine
# loader died as it started them (build/ARCH/wine-run-reruns/).

# ctest_logs ARCH: the CTest logs of the architecture's last run
ctest_logs() {
  local dir=build/$1/Testing/Temporary
  if compgen -G "$dir/LastTest-*.log" >/dev/null; then
    ls "$dir"/LastTest-*.log
  elif [ -f "$dir/LastTest.log" ]; then
    echo "$dir/LastTest.log"
  fi
}

# attempts ARCH: "name<TAB>results" for every case, results being each attempt's result in
# the order run (passed, failed or skipped), separated by blanks
attempts() {
  local logs
  logs=$(ctest_logs "$1")
  [ -n "$logs" ] || return 0
  # shellcheck disable=SC2086
  awk '
    function flush() { if (name != "") print name "\t" (skipped ? "skipped" : "failed"); name = "" }
    /^[0-9]+\/[0-9]+ Test: / { flush(); sub(/^[0-9]+\/[0-9]+ Test: /, ""); name = $0; skipped = 0; next }
    /\[  SKIPPED \]/ { skipped = 1 }
    # a test program that wine-run did not start (scripts/lib/wine.sh: WINE_NO_32BIT)
    /not run: this machine cannot run 32-bit programs/ { skipped = 1 }
    # a test that passes by its output (PASS_REGULAR_EXPRESSION) gives its reason instead
    /^Test Passed\.|^Test Pass Reason:/ && name != "" { print name "\t" (skipped ? "skipped" : "passed"); name = "" }
    END { flush() }' $logs |
    awk -F'\t' '{ if ($1 in r) r[$1] = r[$1] " " $2; else { r[$1] = $2; order[++n] = $1 } }
                END { for (i = 1; i <= n; i++) print order[i] "\t" r[order[i]] }' | sort
}

# results ARCH: "name<TAB>result" for every case; a case that failed before it passed is
# "passed on second attempt", never simply "passed"
results() {
  attempts "$1" | awk -F'\t' '{
    n = split($2, a, " "); last = a[n]
    if (last == "passed" && n > 1) last = "passed on second attempt"
    print $1 "\t" last }'
}

# first_attempt ARCH NAME: the output of the case's first (failed) attempt
first_attempt() {
  local logs
  logs=$(ctest_logs "$1")
  # shellcheck disable=SC2086
  awk -v want="$2" '
    /^[0-9]+\/[0-9]+ Test: / { t = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", t); mine = (t == want && !done) }
    mine && /^<end of output>$/ { inside = 0; done = 1; mine = 0 }
    mine && inside { print }
    mine && /^Output:$/ { getline; inside = 1 }' $logs
}

# loader_reruns ARCH: "file<TAB>what was run again" for every first attempt that wine-run kept
loader_reruns() {
  local f
  for f in build/"$1"/wine-run-reruns/*; do
    [ -f "$f" ] && printf '%s\t%s\n' "$f" "$(head -n1 "$f")"
  done
  return 0
}

# second_attempts ARCH: prints every case of the architecture that passed only on a second
# attempt and every loader rerun, each with its first attempt's output; nothing when none
second_attempts() {
  local arch=$1 name result f what
  while IFS=$'\t' read -r name result; do
    [ "$result" = "passed on second attempt" ] || continue
    echo "-- $arch: $name passed on second attempt; its first attempt:"
    first_attempt "$arch" "$name" | sed 's/^/   | /'
  done < <(results "$arch")
  while IFS=$'\t' read -r f what; do
    echo "-- $arch: $what; its first attempt ($f):"
    tail -n +2 "$f" | sed 's/^/   | /'
  done < <(loader_reruns "$arch")
}
