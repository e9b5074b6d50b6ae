# How long gdb's `watch` takes to stop on a variable written once a frame: the host time
# from `continue` to the reported stop, over a number of frames, measured inside gdb on
# the C test program. The write happens within one emulated frame of the `continue` (the
# runner emulates a frame in a few milliseconds), so the figure bounds the time from the
# write to the stop. Start a server, then source this file:
#
#   build/varnel-cli gdb build/roms/c/gdb_watch.bin --port 2345 &
#   gdb-multiarch -batch -nx build/roms/c/gdb_watch.elf \
#       -ex 'target remote 127.0.0.1:2345' -ex 'source scripts/gdb-watch-measure.py' -ex kill
import time

import gdb

STOPS = 30

gdb.execute("watch frameCount", to_string=True)
times = []
for i in range(STOPS):
    start = time.perf_counter()
    gdb.execute("continue", to_string=True)
    times.append(time.perf_counter() - start)
value = int(gdb.parse_and_eval("frameCount"))
times.sort()
print("watch stop: median %.1f ms, max %.1f ms over %d stops (frameCount %d)"
      % (times[len(times) // 2] * 1e3, times[-1] * 1e3, STOPS, value))
