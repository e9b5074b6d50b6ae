@ A cartridge that prints its results as test cartridges do: numbers turned into decimal
@ digits with the BIOS's Div call and written as text on BG0 (the demo's font, unpacked by
@ LZ77UnCompVram). The same text goes to work RAM at 0x03000100, lines ending in '/'.
    .syntax unified
    .arm
    .global _start

    .equ MAP, 0x0600E000            @ screen block 28
    .equ TEXT, 0x03000100
_start:
    ldr r0, =font_lz
    mov r1, #0x06000000
    swi 0x120000                    @ LZ77UnCompVram
    ldr r0, =palette
    mov r1, #0x05000000
    mov r2, #4                      @ CpuSet: 4 halfwords
    swi 0x0B0000
    mov r0, #0x04000000
    ldr r1, =0x1C00                 @ BG0: map 28
    strh r1, [r0, #8]
    ldr r1, =0x0100                 @ mode 0, BG0
    strh r1, [r0]

    ldr r9, =TEXT                   @ text cursor
    ldr r10, =MAP + (2 * 32 + 2) * 2    @ map cursor: row 2, column 2
    ldr r11, =values
1:  ldr r0, [r11], #4
    cmp r0, #0x80000000             @ the list ends with the smallest number
    beq 2f
    bl print_number
    b 1b
2:  mov r0, #0
    strb r0, [r9]
3:  b 3b

@ Prints r0 as a signed decimal number at the cursors, then moves to the next line.
print_number:
    stmfd sp!, {r4-r6, lr}
    mov r4, r10
    sub sp, sp, #12
    mov r5, #0                      @ digits on the stack
    cmp r0, #0
    bge 1f
    mov r6, #'-'
    bl put_char
    rsb r0, r0, #0
1:  mov r1, #10
    swi 0x060000                    @ Div: r0 = r0 / 10, r1 = remainder
    add r1, r1, #'0'
    strb r1, [sp, r5]
    add r5, r5, #1
    cmp r0, #0
    bne 1b
2:  subs r5, r5, #1
    ldrb r6, [sp, r5]
    bl put_char
    bne 2b
    mov r6, #'/'
    strb r6, [r9], #1
    add r10, r4, #64                @ next map row
    add sp, sp, #12
    ldmfd sp!, {r4-r6, lr}
    bx lr

@ r6 character: to the text and the map. Keeps the flags.
put_char:
    strb r6, [r9], #1
    sub r6, r6, #32
    strh r6, [r10], #2
    bx lr

    .align 2
values:
    .word 1234567890, -42, 0, 65535, 7, -2147483647, 0x80000000
palette:
    .hword 0x0000, 0x7FFF, 0x0000, 0x5000
    .pool
    .include "demo/assets.inc"
