@ Prints through the debug register block and ends with exit value 42. r4 holds the enable
@ register before enabling (0), r5 after (0x1DEA); r6 stays 0 unless the exit is ignored.
    .include "debug_port.inc"
    .arm
    .global _start
_start:
    ldr r1, =DEBUG_ENABLE
    ldrh r4, [r1]
    ldr r2, =0xC0DE
    strh r2, [r1]
    ldrh r5, [r1]
    debug_print hello, 3
    @ Words into the buffer: "warn" and its end.
    ldr r1, =DEBUG_BUFFER
    ldr r2, =0x6E726177
    mov r3, #0
    stmia r1, {r2, r3}
    ldr r1, =DEBUG_FLAGS
    ldr r2, =0x102
    strh r2, [r1]
    debug_print quoted, 4
    @ Levels 0-4 only: a flags write without bit 8 sends nothing.
    ldr r1, =DEBUG_FLAGS
    mov r2, #1
    strh r2, [r1]
    debug_exit 42
    mov r6, #1
1:  b 1b
hello:
    .asciz "hello, world"
quoted:
    .asciz "say \"hi\"\\"
    .align 2
    .ltorg
