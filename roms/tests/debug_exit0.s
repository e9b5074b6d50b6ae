@ Ends the run at once with exit value 0, the debug block never enabled.
    .include "debug_port.inc"
    .arm
    .global _start
_start:
    mov r6, #0
    debug_exit 0
    mov r6, #1
1:  b 1b
    .ltorg
