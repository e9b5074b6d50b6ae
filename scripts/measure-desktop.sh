#!/usr/bin/env bash
# Measures the desktop program running a cartridge paced, on a virtual display: the frame
# rate its title shows, its CPU use over a stretch of wall-clock time, and how evenly the
# pacer spaces the frames.
#   scripts/measure-desktop.sh [ROM] [SECONDS] [VARNEL OPTIONS...]
# The default ROM is the CPU-bound test cartridge build/roms/tests/desktop_bars.bin, the
# default time ten seconds.
set -euo pipefail
ROM=${1:-build/roms/tests/desktop_bars.bin}
SECONDS_TO_MEASURE=${2:-10}
shift $(( $# > 2 ? 2 : $# ))
BIN=${VARNEL:-build/varnel}

xvfb-run -a -s '-screen 0 1280x1024x24' bash -s "$BIN" "$ROM" "$SECONDS_TO_MEASURE" "$@" <<'INNER'
set -euo pipefail
bin=$1; rom=$2; secs=$3; shift 3
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
VARNEL_PACER_STATS=1 "$bin" "$rom" "$@" 2>stats.$$ &
pid=$!
sleep 5 # past start-up, and long enough for the title's first rate (256 frames)
t0=$(cpu_ticks $pid)
sleep "$secs"
t1=$(cpu_ticks $pid)
title=$(xwininfo -root -tree | grep -o '"Varnel - [^"]*"' | head -1)
kill -TERM $pid
wait $pid || true
hz=$(getconf CLK_TCK)
echo "title: $title"
awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$secs" \
  'BEGIN { printf "CPU use over %d s: %.1f%% of one core\n", s, 100 * (b - a) / hz / s }'
grep '^varnel:' stats.$$ || true
rm -f stats.$$
INNER
