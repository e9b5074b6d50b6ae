@ load-address 0x08000000
@ Thumb from the first instruction: a table sum in a subroutine (BL, PUSH/POP with LR and
@ PC), a block copy from the cartridge, a halfword store and a signed byte load; SWI ends.
@ Cycles per instruction are noted: cartridge fetch 3, literal load +8, cartridge LDMIA
@ word 6, work RAM stores 1 + 1 each, work RAM POP word 1. Total 216.
    .syntax unified
    .thumb
    .global _start
_start:
    ldr r0, =table          @ 11
    movs r1, #5             @ 3
    bl sum                  @ 3 + 3
    ldr r7, =0x03000000     @ 11
    str r0, [r7]            @ 5
    ldr r1, =table          @ 11
    adds r2, r7, #4         @ 3
    ldmia r1!, {r3, r4, r5} @ 3 + 3 * 6
    stmia r2!, {r3, r4, r5} @ 3 + 3 * 2
    movs r3, #0xAB          @ 3
    lsls r3, r3, #8         @ 3
    adds r3, #0xCD          @ 3
    strh r3, [r7, #16]      @ 5
    movs r6, #16            @ 3
    ldrsb r4, [r7, r6]      @ 3 + 2 + 1
    swi #0                  @ 3 + 2

@ r0 = address of r1 words; returns their sum in r0.
sum:
    push {r4, lr}           @ 3 + 2 * 2
    movs r2, #0             @ 3
1:  ldmia r0!, {r4}         @ 3 + 6     (five times: 18 per pass)
    adds r2, r2, r4         @ 3
    subs r1, #1             @ 3
    bne 1b                  @ 3
    movs r0, r2             @ 3
    pop {r4, pc}            @ 3 + 1 + 1

    .align 2
table:
    .word 1, 2, 3, 100, 1000
    .pool
