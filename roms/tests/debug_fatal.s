@ A fatal debug message stops emulation; r6 stays 0 unless it runs on. A message sent before
@ enabling the block is dropped.
    .include "debug_port.inc"
    .arm
    .global _start
_start:
    mov r6, #0
    debug_print early, 3
    ldr r1, =DEBUG_ENABLE
    ldr r2, =0xC0DE
    strh r2, [r1]
    debug_print dead, 0
    mov r6, #1
1:  b 1b
early:
    .asciz "not enabled yet"
dead:
    .asciz "out of memory"
    .align 2
    .ltorg
