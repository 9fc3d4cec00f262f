#!/usr/bin/env bash
# Samples the anonymous memory (RssAnon of /proc/PID/status) of the Wine process of a Windows
# program through its life and writes the highest value, in KiB, to OUTFILE (rewritten as it
# rises). Wine 8's peak counters report the current use, so the peak is taken from outside.
#
#   scripts/rss-peak.sh PROGRAM OUTFILE &
#
# PROGRAM is the program's path on this machine; its processes are those whose first
# command-line word is that path or its Z: form, so that a program of the same name started
# from elsewhere (another build's tests) is not taken for it. Wine may start a program in
# more than one process of that name, one after the other, so every one is sampled. Ends 2 s
# after the last of them, or after 120 s when none came.
# Without -e: a process may end between any two reads of /proc (and a kernel task has an
# empty command line), so a read that fails is an answer here, handled where it is made.
set -uo pipefail
source "$(dirname "$0")/lib/wine.sh"
program=$1
out=$2
windows=$(winpath "$program")
# Wine names its processes after their program, cut to the 15 characters of a task name
name=$(basename "$program" | cut -c1-15)
peak=0
seen=""
last=$SECONDS
while :; do
  found=""
  # the shell's own reads: a pass over every process starts no process
  for comm in /proc/[0-9]*/comm; do
    { read -r task <"$comm"; } 2>/dev/null || continue
    [ "$task" = "$name" ] || continue
    folder=${comm%/comm}
    first=""
    { IFS= read -r -d '' first <"$folder/cmdline"; } 2>/dev/null
    [ "$first" = "$program" ] || [ "$first" = "$windows" ] || continue
    found=1
    value=0
    {
      while read -r key kib _; do
        [ "$key" = RssAnon: ] && { value=$kib; break; }
      done <"$folder/status"
    } 2>/dev/null
    # written as it rises, so that a sampler stopped at any time leaves the peak so far
    if [ "$value" -gt "$peak" ]; then
      peak=$value
      echo "$peak" >"$out"
    fi
  done
  if [ -n "$found" ]; then
    seen=1
    last=$SECONDS
  elif [ $((SECONDS - last)) -ge $([ -n "$seen" ] && echo 2 || echo 120) ]; then
    break
  fi
  sleep 0.005
done
[ -n "$seen" ] || { echo "rss-peak: $program did not start" >&2; exit 1; }
