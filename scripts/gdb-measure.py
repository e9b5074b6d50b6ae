# What a GDB client gets from Varnel's stub: the time of one 4 KiB memory read and the
# single steps per second, measured inside gdb. Start a server, then source this file:
#
#   build/varnel-cli gdb build/roms/tests/gdb_target.bin --port 2345 &
#   gdb-multiarch -batch -nx build/roms/tests/gdb_target.elf \
#       -ex 'target remote 127.0.0.1:2345' -ex 'source scripts/gdb-measure.py' -ex kill
import time

import gdb

READS = 200
STEPS = 1000

inferior = gdb.selected_inferior()
start = time.perf_counter()
for i in range(READS):
    inferior.read_memory(0x03000000 + (i % 2) * 0x1000, 4096)
seconds = time.perf_counter() - start
print("4 KiB memory read: %.1f us each (%d reads)" % (seconds / READS * 1e6, READS))

start = time.perf_counter()
gdb.execute("stepi %d" % STEPS, to_string=True)
seconds = time.perf_counter() - start
print("single steps: %.0f per second (stepi %d)" % (STEPS / seconds, STEPS))
