@ load-address 0x08000000
@ Flash 128 KB save across runs: the chip's ID at 0x03000008; in bank 1, the byte at
@ offset 0 is reported at 0x03000000, its sector erased and the byte plus one programmed.
@ 0x03000004 = 1 when done.
    .arm
    .global _start
_start:
    b main
    .align 2
    .ascii "FLASH1M_V103"
    .align 2
    .macro cmd value
    strb r2, [r4]
    strb r3, [r5]
    mov r0, #\value
    strb r0, [r4]
    .endm
main:
    ldr r4, =0x0E005555
    ldr r5, =0x0E002AAA
    ldr r1, =0x0E000000
    ldr r8, =0x03000000
    mov r2, #0xAA
    mov r3, #0x55
    cmd 0x90
    ldrb r6, [r1]
    ldrb r7, [r1, #1]
    orr r6, r6, r7, lsl #8
    str r6, [r8, #8]
    cmd 0xF0
    cmd 0xB0
    mov r0, #1
    strb r0, [r1]
    ldrb r7, [r1]
    str r7, [r8]
    cmd 0x80
    strb r2, [r4]
    strb r3, [r5]
    mov r0, #0x30
    strb r0, [r1]
1:  ldrb r0, [r1]
    cmp r0, #0xFF
    bne 1b
    add r7, r7, #1
    and r7, r7, #0xFF
    cmd 0xA0
    strb r7, [r1]
2:  ldrb r0, [r1]
    cmp r0, r7
    bne 2b
    mov r0, #1
    str r0, [r8, #4]
3:  b 3b
    .pool
