@ load-address 0x08000000
@ Starts in ARM state, enters Thumb code with BX, calls an ARM routine from Thumb through
@ a BX veneer (the routine returns with BX LR) and goes back to ARM state to store the
@ results at 0x03000000 and stop on an undefined instruction. Every BX between the two
@ states ends an interpreter pass: five passes in all.
@ Cycles: ARM fetch 6, Thumb fetch 3, literal loads +10 (ARM) and +8 (Thumb), BX +2,
@ stores to work RAM +2. Total 119.
    .syntax unified
    .arm
    .global _start
_start:
    mov r0, #5                  @ 6
    ldr r1, =thumb_part + 1     @ 6 + 10
    bx r1                       @ 6 + 2

    .thumb
thumb_part:
    movs r2, #7                 @ 3
    adds r2, r2, r0             @ 3
    bl call_arm                 @ 3 + 3
    adds r2, r2, r0             @ 3
    ldr r3, =arm_end            @ 3 + 8
    bx r3                       @ 3 + 2
call_arm:
    ldr r3, =arm_helper         @ 3 + 8
    bx r3                       @ 3 + 2
    .align 2
    .pool

    .arm
arm_helper:
    mov r0, r2, lsl #2          @ 6
    bx lr                       @ 6 + 2
arm_end:
    mov r5, #0x03000000         @ 6
    str r2, [r5]                @ 6 + 2
    str r0, [r5, #4]            @ 6 + 2
    .word 0xE7F000F0            @ 6: undefined, ends the run
    .pool
