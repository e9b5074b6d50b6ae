#!/bin/sh
# Runs the benchmark cartridges (roms/bench/cpu_cart.s, roms/bench/render_cart.s) with one
# or more builds of varnel-cli and prints one table: per cartridge and build, emulated
# frames per second, emulated instructions per second, iterations per second, the
# real-time factor and the checksum the cartridge leaves in internal work RAM.
#
# usage: scripts/bench-cartridges.sh [--runs N] [--roms DIR] [--machine PROFILE] CLI[@PROFILE] ...
#
# --machine runs every build in that machine profile (classic or hardware); CLI@PROFILE
# sets it for one build, so that one build can be compared in both profiles:
#   scripts/bench-cartridges.sh build/varnel-cli@classic build/varnel-cli@hardware
# (the two profiles run on different clocks, so their iteration counts differ).
#
# Each cartridge runs a fixed number of frames, so every build does the same emulated
# work: the iteration count and the checksum must be equal across builds, otherwise the
# builds do not emulate alike. With several builds the runs are interleaved (every build
# once, then again), and the figures come from the median time of N runs (default 5), so
# that a shared, drifting machine affects all builds alike. The last column compares each
# build's rate with the first build's. CPU_FRAMES and RENDER_FRAMES in the environment
# change the frame counts (2000 and 1200).
set -eu

runs=5
roms=build/roms
machine=""
while [ $# -gt 0 ]; do
  case "$1" in
  --runs) runs=$2; shift 2 ;;
  --roms) roms=$2; shift 2 ;;
  --machine) machine=$2; shift 2 ;;
  -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  --) shift; break ;;
  -*) echo "bench-cartridges.sh: unknown option '$1'" >&2; exit 2 ;;
  *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "bench-cartridges.sh: no varnel-cli given" >&2
  exit 2
fi

# name:ROM under $roms:frames to run. Both cartridges count at 0x03000000 and keep their
# checksum at 0x03000004.
cartridges="cpu:bench/cpu_cart.bin:${CPU_FRAMES:-2000} render:bench/render_cart.bin:${RENDER_FRAMES:-1200}"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for cart in $cartridges; do
  rom=$(echo "$cart" | cut -d: -f2)
  [ -f "$roms/$rom" ] || { echo "bench-cartridges.sh: $roms/$rom is missing" >&2; exit 3; }
done

run=1
while [ "$run" -le "$runs" ]; do
  for cart in $cartridges; do
    name=$(echo "$cart" | cut -d: -f1) rom=$(echo "$cart" | cut -d: -f2) frames=$(echo "$cart" | cut -d: -f3)
    i=0
    for build in "$@"; do
      i=$((i + 1))
      cli=${build%@*} profile=$machine
      [ "$cli" = "$build" ] || profile=${build##*@}
      if ! out=$("$cli" bench "$roms/$rom" --frames "$frames" --json --peek 0x03000000:2 \
        ${profile:+--machine "$profile"}); then
        echo "bench-cartridges.sh: $cli did not run $rom to the end: $out" >&2
        exit 4
      fi
      # One line per run: seconds, frames, instructions, iterations, checksum.
      echo "$out" | sed -e 's/.*"frames":\([0-9]*\).*"instructions":\([0-9]*\).*"seconds":\([0-9.e+-]*\).*"words":\[\([0-9]*\),\([0-9]*\)\].*/\3 \1 \2 \4 \5/' \
        >>"$tmp/$name.$i"
    done
  done
  run=$((run + 1))
done

printf '%-8s %-34s %10s %12s %13s %10s %10s %11s %8s\n' cartridge build "frames/s" "instr/s" "iterations/s" \
  "real-time" iterations checksum "vs first"
for cart in $cartridges; do
  name=$(echo "$cart" | cut -d: -f1)
  i=0
  first=""
  for cli in "$@"; do
    i=$((i + 1))
    [ -z "$machine" ] || [ "${cli%@*}" != "$cli" ] || cli="$cli@$machine"
    # The run of median time; every run of a build must end with the same count and checksum.
    line=$(sort -g "$tmp/$name.$i" | awk -v n="$runs" 'NR == int((n + 1) / 2)')
    same=$(awk '{ print $4, $5 }' "$tmp/$name.$i" | sort -u | wc -l)
    seconds=${line%% *}
    [ -n "$first" ] || first=$seconds
    awk -v name="$name" -v cli="$cli" -v line="$line" -v same="$same" -v first="$first" 'BEGIN {
      split(line, f, " "); s = f[1]; fr = f[2]; instr = f[3]; iter = f[4]
      sum = same == 1 ? sprintf("0x%08X", f[5]) : "VARIES"
      label = cli; if (length(label) > 34) label = "..." substr(label, length(label) - 30)
      printf "%-8s %-34s %10.1f %11.1fM %13.1f %10.2f %10d %11s %7.2fx\n", name, label, fr / s,
        instr / s / 1e6, iter / s, fr / s / 59.73, iter, sum, first / s }'
  done
done
