#!/bin/sh
# Runs the benchmark cartridges with one or more builds of varnel-cli and prints one table:
# per cartridge and build, emulated frames per second, emulated instructions per second,
# iterations per second, the real-time factor, the host processor time per emulated frame
# and the checksum the cartridge leaves in internal work RAM. The cartridges:
#   cpu     roms/bench/cpu_cart.s     CPU-bound ARM code from the cartridge area
#   render  roms/bench/render_cart.s  four backgrounds and 128 sprites, waits in ARM polls
#   wait    roms/bench/wait_cart.s    Thumb, waits in VBlankIntrWait, a background, 64 sprites
#   vcount  roms/bench/vcount_cart.s  Thumb, waits by polling VCOUNT, the same scene
#   demo    the built-in demo cartridge (--demo)
#   hwrender roms/bench/hwrender_cart.s  render's scene with windows, blending and rotated
#           sprites on every line, for the hardware profile
# When the builds include one in the classic profile and one in the hardware profile, a
# line after the table gives hwrender's frame rate in the hardware profile against
# render's in the classic one.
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
# build's rate with the first build's. The host time per frame is the processor time the
# run reports (cpu_seconds), or its wall time, marked "w", for a build that reports none.
# CPU_FRAMES, RENDER_FRAMES, WAIT_FRAMES, VCOUNT_FRAMES and DEMO_FRAMES in the environment
# change the frame counts (2000, 1200, 1500, 1500, 1500).
set -eu

runs=5
roms=build/roms
machine=""
while [ $# -gt 0 ]; do
  case "$1" in
  --runs) runs=$2; shift 2 ;;
  --roms) roms=$2; shift 2 ;;
  --machine) machine=$2; shift 2 ;;
  -h|--help) sed -n '2,27p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  --) shift; break ;;
  -*) echo "bench-cartridges.sh: unknown option '$1'" >&2; exit 2 ;;
  *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "bench-cartridges.sh: no varnel-cli given" >&2
  exit 2
fi

# name:ROM under $roms (or --demo):frames to run. The cartridges count at 0x03000000 and
# keep their checksum at 0x03000004.
cartridges="cpu:bench/cpu_cart.bin:${CPU_FRAMES:-2000} render:bench/render_cart.bin:${RENDER_FRAMES:-1200}
wait:bench/wait_cart.bin:${WAIT_FRAMES:-1500} vcount:bench/vcount_cart.bin:${VCOUNT_FRAMES:-1500}
demo:--demo:${DEMO_FRAMES:-1500} hwrender:bench/hwrender_cart.bin:${HWRENDER_FRAMES:-1200}"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for cart in $cartridges; do
  rom=$(echo "$cart" | cut -d: -f2)
  [ "$rom" = --demo ] || [ -f "$roms/$rom" ] || { echo "bench-cartridges.sh: $roms/$rom is missing" >&2; exit 3; }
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
      target=$roms/$rom
      [ "$rom" != --demo ] || target=--demo
      if ! out=$("$cli" bench "$target" --frames "$frames" --json --peek 0x03000000:2 \
        ${profile:+--machine "$profile"}); then
        echo "bench-cartridges.sh: $cli did not run $rom to the end: $out" >&2
        exit 4
      fi
      # One line per run: seconds, frames, instructions, iterations, checksum, CPU seconds.
      cpu=$(echo "$out" | sed -n -e 's/.*"cpu_seconds":\([0-9.e+-]*\).*/\1/p')
      echo "$out" | sed -e 's/.*"frames":\([0-9]*\).*"instructions":\([0-9]*\).*"seconds":\([0-9.e+-]*\).*"words":\[\([0-9]*\),\([0-9]*\)\].*/\3 \1 \2 \4 \5/' \
        -e "s/\$/ ${cpu:--}/" >>"$tmp/$name.$i"
    done
  done
  run=$((run + 1))
done

printf '%-8s %-34s %10s %12s %13s %10s %13s %10s %11s %8s\n' cartridge build "frames/s" "instr/s" \
  "iterations/s" "real-time" "host us/frame" iterations checksum "vs first"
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
    profile=classic
    [ "${cli%@*}" = "$cli" ] || profile=${cli##*@}
    echo "$name $profile $cli $line" >>"$tmp/rates"
    awk -v name="$name" -v cli="$cli" -v line="$line" -v same="$same" -v first="$first" 'BEGIN {
      split(line, f, " "); s = f[1]; fr = f[2]; instr = f[3]; iter = f[4]
      sum = same == 1 ? sprintf("0x%08X", f[5]) : "VARIES"
      host = f[6] == "-" ? sprintf("%.1fw", s / fr * 1e6) : sprintf("%.1f", f[6] / fr * 1e6)
      label = cli; if (length(label) > 34) label = "..." substr(label, length(label) - 30)
      printf "%-8s %-34s %10.1f %11.1fM %13.1f %10.2f %13s %10d %11s %7.2fx\n", name, label, fr / s,
        instr / s / 1e6, iter / s, fr / s / 59.73, host, iter, sum, first / s }'
  done
done

# hwrender in the first hardware build against render in the first classic build.
awk '$1 == "render" && $2 == "classic" && !c { c = $5 / $4; cb = $3 }
  $1 == "hwrender" && $2 == "hardware" && !h { h = $5 / $4; hb = $3 }
  END { if (c && h) printf "hwrender in %s against render in %s: %.3fx the frame rate\n", hb, cb, h / c }' "$tmp/rates"
