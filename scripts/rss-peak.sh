#!/usr/bin/env bash
# Samples the anonymous memory (RssAnon of /proc/PID/status) of the Wine process of a Windows
# program through its life and writes the highest value, in KiB, to OUTFILE (rewritten as it
# rises). Wine 8's peak counters report the current use, so the peak is taken from outside.
#
#   scripts/rss-peak.sh PROGRAM OUTFILE &
#
# PROGRAM is the program's path on this machine; the process is the one whose first
# command-line word is that path or its Z: form, so that a program of the same name started
# from elsewhere (another build's tests) is not taken for it. Waits up to 120 s for it to
# start, then samples every 5 ms until it ends.
set -uo pipefail
program=$1
out=$2
windows="Z:$(echo "$program" | tr / '\\')"
# Wine names its processes after their program, cut to the 15 characters of a task name
name=$(basename "$program" | cut -c1-15)
pid=""
for _ in $(seq 1 24000); do
  # the shell's own reads: a pass over every process takes no process of its own
  for status in /proc/[0-9]*/comm; do
    { read -r comm <"$status"; } 2>/dev/null || continue
    [ "$comm" = "$name" ] || continue
    candidate=${status#/proc/}
    candidate=${candidate%/comm}
    { IFS= read -r -d '' first <"/proc/$candidate/cmdline"; } 2>/dev/null
    if [ "$first" = "$program" ] || [ "$first" = "$windows" ]; then
      pid=$candidate
      break 2
    fi
  done
  sleep 0.005
done
[ -n "$pid" ] || { echo "rss-peak: $program did not start" >&2; exit 1; }
peak=0
# read with the shell's own read: no process started per sample
while [ -e "/proc/$pid/status" ]; do
  value=""
  while read -r key kib _; do
    [ "$key" = RssAnon: ] && { value=$kib; break; }
  done <"/proc/$pid/status" 2>/dev/null
  [ -n "$value" ] || break
  # written as it rises, so that a sampler stopped at any time leaves the peak so far
  if [ "$value" -gt "$peak" ]; then
    peak=$value
    echo "$peak" >"$out"
  fi
  sleep 0.005
done
