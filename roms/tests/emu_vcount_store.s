@ Stores into VCOUNT without end, as bytes, halfwords and words: the display controller
@ alone moves the scanline on, so frames keep coming. r4 counts the turns of the loop.
    .arm
    .global _start
_start:
    mov r0, #0x04000000
    mov r1, #0
    mov r4, #0
1:  strb r1, [r0, #6]
    strb r1, [r0, #7]
    add r2, r0, #6
    strh r1, [r2]
    str r1, [r0, #4]
    add r4, r4, #1
    b 1b
