#!/usr/bin/env bash
# Measures the desktop program running a cartridge paced, on a virtual display: the frame
# rate its title shows, its CPU use over a stretch of wall-clock time, the virtual X
# server's CPU use apart from it, the context switches of the program's threads, and how
# evenly the pacer spaces the frames.
#   scripts/measure-desktop.sh [ROM] [SECONDS] [VARNEL OPTIONS...]
# The default ROM is the CPU-bound test cartridge build/roms/tests/desktop_bars.bin, the
# default time ten seconds. RUNS=N in the environment measures N times and ends with the
# median of the program's figures. The program runs with settings of its own (an empty
# configuration folder), so that what an earlier run stored (scale, back-end) does not
# change the measurement.
set -euo pipefail
ROM=${1:-build/roms/tests/desktop_bars.bin}
SECONDS_TO_MEASURE=${2:-10}
shift $(( $# > 2 ? 2 : $# ))
BIN=${VARNEL:-build/varnel}
RUNS=${RUNS:-1}

measure_once() {
  xvfb-run -a -s '-screen 0 1280x1024x24' bash -s "$BIN" "$ROM" "$SECONDS_TO_MEASURE" "$@" <<'INNER'
set -euo pipefail
bin=$1; rom=$2; secs=$3; shift 3
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Context switches of every thread of the process, voluntary and not.
switches() { cat /proc/$1/task/*/status 2>/dev/null | awk '/ctxt_switches/ { n += $2 } END { print n + 0 }'; }
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
# The X server of this display, whose work for the program counts apart from it.
xpid=$(pgrep -x Xvfb -a | awk -v d="$DISPLAY" '$3 == d { print $1 }' | head -1)
XDG_CONFIG_HOME=$config VARNEL_PACER_STATS=1 "$bin" "$rom" "$@" 2>"$config/stats" &
pid=$!
sleep 5 # past start-up, and long enough for the title's first rate (256 frames)
t0=$(cpu_ticks $pid); s0=$(switches $pid); x0=0
[ -n "$xpid" ] && x0=$(cpu_ticks "$xpid")
sleep "$secs"
t1=$(cpu_ticks $pid); s1=$(switches $pid); x1=0
[ -n "$xpid" ] && x1=$(cpu_ticks "$xpid")
title=$(xwininfo -root -tree | grep -o '"Varnel - [^"]*"' | head -1)
kill -TERM $pid
wait $pid || true
hz=$(getconf CLK_TCK)
echo "title: $title"
awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$secs" \
  'BEGIN { printf "CPU use over %d s: %.1f%% of one core\n", s, 100 * (b - a) / hz / s }'
[ -n "$xpid" ] && awk -v a="$x0" -v b="$x1" -v hz="$hz" -v s="$secs" \
  'BEGIN { printf "Xvfb CPU use: %.1f%% of one core\n", 100 * (b - a) / hz / s }'
awk -v a="$s0" -v b="$s1" -v s="$secs" 'BEGIN { printf "context switches: %.0f per second\n", (b - a) / s }'
grep '^varnel:' "$config/stats" || true
INNER
}

if [ "$RUNS" -le 1 ]; then
  measure_once "$@"
  exit 0
fi
figures=()
for ((run = 1; run <= RUNS; ++run)); do
  echo "run $run: $(uptime)"
  out=$(measure_once "$@")
  echo "$out"
  figures+=("$(echo "$out" | awk '/^CPU use over/ { sub("%", "", $6); print $6 }')")
done
printf '%s\n' "${figures[@]}" | sort -n | awk '{ v[NR] = $1 } END {
  printf "median CPU use of %d runs: %.1f%% of one core (", NR, NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
  for (i = 1; i <= NR; ++i) printf "%s%s", v[i], i < NR ? ", " : ")\n" }'
