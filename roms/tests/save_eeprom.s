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

    @ Stores r0 as `count` halfwords from r1 on.
    .macro fill count
    mov r2, #\count
1:  strh r0, [r1], #2
    subs r2, r2, #1
    bne 1b
    .endm

    @ An immediate 16-bit transfer of channel 3 (r5 = DMA3SAD); control = enable | units.
    .macro dma source, destination, control
    str \source, [r5]
    str \destination, [r5, #4]
    ldr r0, =\control
    str r0, [r5, #8]
    .endm

main:
    ldr r4, =0x03001000     @ request bits, one halfword each
    ldr r5, =0x040000D4     @ DMA3SAD
    ldr r6, =0x03001200     @ the bits read back
    ldr r8, =0x0D000000
    ldr r9, =0x03000000
    @ read request: 1, 1, 14 address bits (block 0), 0: 17 units
    mov r0, #1
    strh r0, [r4]
    strh r0, [r4, #2]
    mov r0, #0
    add r1, r4, #4
    fill 15
    dma r4, r8, 0x80000011
    @ 68 units back: 4 to skip, then the block's bits
    dma r8, r6, 0x80000044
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
    fill 14
    mov r2, #7
3:  mov r0, r7, lsr r2
    and r0, r0, #1
    strh r0, [r1], #2
    subs r2, r2, #1
    bpl 3b
    mov r0, #0
    fill 57
    dma r4, r8, 0x80000051
4:  ldrh r0, [r8]
    tst r0, #1
    beq 4b
    mov r0, #1
    str r0, [r9, #4]
5:  b 5b
    .pool
