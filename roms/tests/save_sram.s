@ load-address 0x08000000
@ SRAM save across runs: the byte at 0x0E000000 is reported at 0x03000000 and written back
@ plus one; 0x5A goes to the last byte 0x0E007FFF. 0x03000004 = 1 when done.
    .arm
    .global _start
_start:
    b main
    .align 2
    .ascii "SRAM_V113"
    .align 2
main:
    ldr r1, =0x0E000000
    ldrb r7, [r1]
    ldr r0, =0x03000000
    str r7, [r0]
    add r7, r7, #1
    strb r7, [r1]
    ldr r1, =0x0E007FFF
    mov r2, #0x5A
    strb r2, [r1]
    mov r1, #1
    str r1, [r0, #4]
1:  b 1b
    .pool
