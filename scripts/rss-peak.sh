#!/usr/bin/env bash
# Samples the anonymous memory (RssAnon of /proc/PID/status) of the Wine process of a Windows
# program through its life and writes the highest value, in KiB, to OUTFILE (rewritten as it
# rises). Wine 8's peak counters report the current use, so the peak is taken from outside.
#
#   scripts/rss-peak.sh PROGRAM OUTFILE &
#
# PROGRAM is the program's file name (ArbolixSetup.exe); the process is the one whose first
# command-line word ends in it. Waits up to 120 s for it to start, then samples every 5 ms
# until it ends.
set -uo pipefail
program=$1
out=$2
pid=""
for _ in $(seq 1 12000); do
  for status in /proc/[0-9]*/cmdline; do
    first=$({ tr '\0' '\n' <"$status" | head -n1; } 2>/dev/null)
    case $first in
      *\\"$program" | */"$program" | "$program")
        pid=${status#/proc/}
        pid=${pid%/cmdline}
        break 2 ;;
    esac
  done
  sleep 0.01
done
[ -n "$pid" ] || { echo "rss-peak: $program did not start" >&2; echo 0 >"$out"; exit 1; }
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
