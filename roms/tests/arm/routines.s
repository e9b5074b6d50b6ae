@ load-address 0x08000000
@ Whole routines in ARM code: a block copy from the cartridge to internal work RAM, a
@ summing loop, a division subroutine called through the stack, 64-bit multiplies,
@ signed halfword loads and conditional execution. Results go to RESULTS; an undefined
@ instruction ends the run.
    .arm
    .global _start
    .equ RESULTS, 0x03000100
    .equ BUFFER,  0x03000200

_start:
    ldr   sp, =0x03007F00
    @ Copy 16 words, four at a time.
    adr   r0, table
    ldr   r1, =BUFFER
    mov   r2, #4
copy:
    ldmia r0!, {r3-r6}
    stmia r1!, {r3-r6}
    subs  r2, r2, #1
    bne   copy

    @ Sum the copied words, walking down with a post-decremented load.
    ldr   r0, =BUFFER + 60
    mov   r1, #16
    mov   r2, #0
sum:
    ldr   r3, [r0], #-4
    add   r2, r2, r3
    subs  r1, r1, #1
    bgt   sum
    ldr   r7, =RESULTS
    str   r2, [r7, #0]

    @ 1000000 / 7 through the subroutine.
    ldr   r0, =1000000
    mov   r1, #7
    bl    divide
    str   r0, [r7, #4]
    str   r1, [r7, #8]

    @ 64-bit products.
    ldr   r0, =0x12345678
    ldr   r1, =0x9ABCDEF0
    umull r2, r3, r0, r1
    str   r2, [r7, #12]
    str   r3, [r7, #16]
    mvn   r4, #0              @ -1
    smlal r2, r3, r4, r0      @ += -0x12345678
    str   r2, [r7, #20]
    str   r3, [r7, #24]

    @ Signed halfwords: the larger and the smaller of two.
    adr   r0, halves
    ldrsh r1, [r0, #0]        @ -2
    ldrsh r2, [r0, #2]        @ 3
    cmp   r1, r2
    movgt r3, r1
    movle r3, r2
    movlt r4, r1
    movge r4, r2
    strh  r3, [r7, #28]
    strh  r4, [r7, #30]

    @ A call through a register, returning with BX.
    adr   r5, twice
    mov   r0, #21
    mov   lr, pc
    bx    r5
    str   r0, [r7, #32]
    .word 0xE7F000F0          @ undefined: the end

@ r0 / r1 -> quotient in r0, remainder in r1; keeps r4-r6.
divide:
    stmfd sp!, {r4-r6, lr}
    mov   r4, r1
    mov   r5, #0              @ quotient
    mov   r6, #1
align:
    cmp   r4, r0, lsr #1
    movls r4, r4, lsl #1
    movls r6, r6, lsl #1
    bls   align
step:
    cmp   r0, r4
    subcs r0, r0, r4
    orrcs r5, r5, r6
    movs  r6, r6, lsr #1
    movne r4, r4, lsr #1
    bne   step
    mov   r1, r0
    mov   r0, r5
    ldmfd sp!, {r4-r6, pc}

twice:
    add   r0, r0, r0
    bx    lr

halves:
    .hword -2, 3
    .align 2
table:
    .word 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x10000
    .pool
