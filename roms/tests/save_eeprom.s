@ load-address 0x08000000
@ EEPROM 8 KB save across runs through DMA channel 3: block 0's first byte is reported at
@ 0x03000000 (0xFF when blank), then written back plus one (the rest of the block 0),
@ and the data line polled until ready. 0x03000004 = 1 when done.
    .arm
    .global _start
_start:
    b main
    .align 2
    .ascii "EEPROM_V124"
    .align 2
main:
    ldr r4, =0x03001000     @ request bits, one halfword each
    ldr r5, =0x040000D4     @ DMA3SAD
    ldr r8, =0x0D000000
    ldr r9, =0x03000000
    @ read request: 1, 1, 14 address bits (block 0), 0: 17 units
    mov r0, #1
    strh r0, [r4]
    strh r0, [r4, #2]
    mov r0, #0
    add r1, r4, #4
    mov r2, #15
1:  strh r0, [r1], #2
    subs r2, r2, #1
    bne 1b
    str r4, [r5]
    str r8, [r5, #4]
    ldr r0, =0x80000011
    str r0, [r5, #8]
    @ 68 units back: 4 to skip, then the block's bits
    ldr r6, =0x03001200
    str r8, [r5]
    str r6, [r5, #4]
    ldr r0, =0x80000044
    str r0, [r5, #8]
    mov r7, #0
    add r1, r6, #8
    mov r2, #8
2:  ldrh r0, [r1], #2
    and r0, r0, #1
    orr r7, r0, r7, lsl #1
    subs r2, r2, #1
    bne 2b
    str r7, [r9]
    add r7, r7, #1
    and r7, r7, #0xFF
    @ write request: 1, 0, 14 address bits, 64 data bits, 0: 81 units
    mov r0, #1
    strh r0, [r4]
    mov r0, #0
    strh r0, [r4, #2]
    add r1, r4, #4
    mov r2, #14
3:  strh r0, [r1], #2
    subs r2, r2, #1
    bne 3b
    mov r2, #7
4:  mov r0, r7, lsr r2
    and r0, r0, #1
    strh r0, [r1], #2
    subs r2, r2, #1
    bpl 4b
    mov r0, #0
    mov r2, #57
5:  strh r0, [r1], #2
    subs r2, r2, #1
    bne 5b
    str r4, [r5]
    str r8, [r5, #4]
    ldr r0, =0x80000051
    str r0, [r5, #8]
6:  ldrh r0, [r8]
    tst r0, #1
    beq 6b
    mov r0, #1
    str r0, [r9, #4]
7:  b 7b
    .pool
