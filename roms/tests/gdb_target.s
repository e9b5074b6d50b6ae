@ The program the GDB stub's tests debug: ARM code that calls a Thumb function in an
@ endless loop. The Thumb function returns input * 2 + 1 and counts its calls; the ARM
@ caller stores the result. A debugger that writes `input` sees `output` follow it.
    .syntax unified
    .equ input, 0x03000100
    .equ output, 0x03000104
    .equ counter, 0x03000108

    .arm
    .global _start
_start:
    ldr r4, =input
    mov r0, #5
    str r0, [r4]
    mov r0, #0
    str r0, [r4, #4]
    str r0, [r4, #8]
    .global main_loop
main_loop:
    ldr r0, [r4]
    ldr r3, =thumb_double
    mov lr, pc
    bx r3
    .global arm_store
arm_store:
    str r0, [r4, #4]
    b main_loop
    .ltorg

    .thumb
    .thumb_func
    .global thumb_double
thumb_double:
    lsls r0, r0, #1
    adds r0, r0, #1
    ldr r1, =counter
    ldr r2, [r1]
    adds r2, r2, #1
    str r2, [r1]
    bx lr
    .pool
