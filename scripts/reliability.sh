#!/usr/bin/env bash
# Writes build/reliability.md, the reliability report, from the results of the last test run:
# CTest's logs of each architecture (fault injection and hostile-input cases, and every case
# that passed only on a second attempt) and the figures of the bounded fuzz run
# (scripts/fuzz.sh --figures). Exits non-zero when a case failed, a fuzz
# target crashed or a result is missing. docs/reliability.md is a copy from a full run.
set -euo pipefail
cd "$(dirname "$0")/.."

figures=${1:-build/fuzz/figures.tsv}
report=${2:-build/reliability.md}

# Which cases belong to which group, by their CTest label (given in the tests' CMake files):
# fault, the fault cases, which run end to end under Wine; hostile, the cases of every area
# that plant or damage input.
# labelled ARCH LABEL: the lines of stdin ("name<TAB>...") whose case has LABEL in build/ARCH
labelled() {
  # a build not made here has no cases
  awk -F'\t' 'FILENAME == ARGV[1] { want[$0]; next } $1 in want' <(
    ctest --test-dir "build/$1" -N -L "^$2\$" 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: //p') -
}

declare -A describe=(
  [archive]="archive: header, bounds check, record walk, every block expanded"
  [roundtrip]="archive: writer's output read back through the reader"
  [logread]="uninstall log: line reader and the sorting of lines"
)

# results, loader_reruns: each case's result in the last run, and the loader's reruns
source scripts/lib/results.sh

status=0
rows=""
details=""
# 1234567 as 1,234,567
fmt() { echo "$1" | sed ':a; s/\B[0-9]\{3\}\>/,&/; ta'; }

if [ -f "$figures" ]; then
  while IFS=$'\t' read -r name executions crashes seconds; do
    lost="none"
    if [ "$crashes" -gt 0 ]; then lost="$crashes crashing input(s)"; status=1; fi
    rows+="| Fuzzing, ${describe[$name]:-$name} | $(fmt "$executions") executions in $seconds s |"
    rows+=" $(fmt $((executions - crashes))) | $lost |"$'\n'
  done <"$figures"
else
  rows+="| Fuzzing | no figures ($figures missing) | 0 | not run |"$'\n'
  status=1
fi

for group in fault hostile; do
  if [ $group = fault ]; then title="Fault injection under Wine"
  else title="Hostile inputs under Wine"; fi
  seen=0
  for arch in i686 x86_64; do
    cases=$(results "$arch" | labelled "$arch" $group)
    total=$(printf '%s' "$cases" | grep -c . || true)
    # a build not run on this machine has no cases here
    [ "$total" -gt 0 ] || continue
    seen=1
    passed=$(printf '%s\n' "$cases" | grep -c $'\tpassed$' || true)
    skipped=$(printf '%s\n' "$cases" | grep -c $'\tskipped$' || true)
    failed=$(printf '%s\n' "$cases" | grep $'\tfailed$' | cut -f1 || true)
    again=$(printf '%s\n' "$cases" | grep $'\tpassed on second attempt$' | cut -f1 || true)
    losses=()
    if [ -n "$failed" ]; then losses+=("failed: $(echo $failed | sed 's/ /, /g')"); status=1; fi
    # a case that failed once did not survive that attempt, whatever the next one did
    [ -z "$again" ] || losses+=("passed on second attempt: $(echo $again | sed 's/ /, /g')")
    [ ${#losses[@]} -gt 0 ] || losses=("none")
    lost=$(IFS=';'; echo "${losses[*]}" | sed 's/;/; /g')
    note=""
    [ "$skipped" -eq 0 ] || note=" ($skipped skipped)"
    rows+="| $title, $arch | $total cases$note | $passed | $lost |"$'\n'
    details+=$'\n'"**$title, $arch:**"$'\n\n'
    details+=$(printf '%s\n' "$cases" | sort | sed 's/^\([^\t]*\)\t\(.*\)$/- `\1`: \2/')$'\n'
  done
  if [ $seen -eq 0 ]; then
    rows+="| $title | no results | 0 | not run |"$'\n'
    status=1
  fi
done

# every case of the run, of whatever group, that needed a second attempt, and every test program
# that wine-run ran again after the Wine loader died as it started (its listing of cases too)
retries=""
for arch in i686 x86_64; do
  while IFS=$'\t' read -r name result; do
    if [ "$result" = "passed on second attempt" ]; then
      retries+="- \`$name\` ($arch): $result"$'\n'
    fi
  done < <(results "$arch")
  while IFS=$'\t' read -r file what; do
    retries+="- $arch: $what (first attempt: $file)"$'\n'
  done < <(loader_reruns "$arch")
done

mkdir -p "$(dirname "$report")"
{
  echo "# Reliability"
  echo
  echo "How the setup holds up against damaged archives and logs, failing disks and files, and"
  echo "hostile surroundings. Written by \`bash scripts/test.sh\` (through scripts/reliability.sh)"
  echo "from the run of $(date -u '+%Y-%m-%d %H:%M UTC') at commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)."
  echo
  if [ -n "${WINE_NO_32BIT:-}" ]; then
    echo "Builds run on the machine of this run: x86_64 only; $WINE_NO_32BIT."
  else
    echo "Builds run on the machine of this run: i686 and x86_64."
  fi
  echo
  echo "| Group | Cases or executions | Faults survived | Lost |"
  echo "|---|---|---|---|"
  printf '%s' "$rows"
  echo
  echo "A fuzz execution is one generated input; it survived when neither AddressSanitizer,"
  echo "UndefinedBehaviorSanitizer nor a check of the target stopped it. A case survived when every"
  echo "check of its effects on disk, in the uninstall log and on screen held; what a failing case"
  echo "found missing or damaged is listed under Lost."
  echo
  echo "How the faults are made: a full disk is a limit on the size of every file the setup's"
  echo "Wine process writes; a file in use is held open without sharing by the test's process;"
  echo "read-only files are tried in a Wine of their own whose processes lack the capabilities"
  echo "that override file permissions; folders and files in the way, over-long and unusual"
  echo "folders are made on the prefix's disk; a huge claimed size and a missing runtime file"
  echo "come from setups built around payloads of their own (fuzz/corpus/archive/*-payload.bin)."
  printf '%s' "$details"
  echo
  echo "## Passed on second attempt"
  echo
  echo "Cases that failed once and passed when run again (only the end-to-end cases get a second"
  echo "attempt), and test programs (or their listing of cases) run again after the Wine loader"
  echo "died as it started them; the test command prints each one's first attempt."
  echo
  printf '%s' "${retries:-none$'\n'}"
  echo
  echo "## Running it"
  echo
  echo "- Everything, this report included: \`bash scripts/test.sh\`."
  echo "- Fuzzing alone: \`bash scripts/fuzz.sh --seconds 600 archive\` (targets \`archive\`,"
  echo "  \`roundtrip\`, \`logread\`; all by default, 60 s each). New inputs collect in"
  echo "  build/fuzz/corpus, crashing ones in build/fuzz/crashes; a crashing input, once its fault is"
  echo "  fixed, goes into fuzz/regressions/<target>/ and is replayed before every run. The seeds in"
  echo "  fuzz/corpus are written by \`build/fuzz/make_seeds fuzz/corpus\`."
  echo "- Fault injection and hostile inputs alone, after a build:"
  echo "  \`ctest --test-dir build/i686 -L '^(fault|hostile)\$'\` in the environment of scripts/lib/wine.sh."
} >"$report"
echo "reliability report: $report"
exit $status
