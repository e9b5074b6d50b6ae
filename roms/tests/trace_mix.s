@ load-address 0x08000000
@ Instruction mix for the trace commands: an ARM loop with stores and flags, a switch to
@ Thumb and back through BX, stack use and a long multiply, then everything again forever.
    .arm
    .global _start
_start:
    mov r0, #0
    ldr r1, =0x03000000
    mov r2, #8
1:  add r0, r0, r2
    str r0, [r1], #4
    subs r2, r2, #1
    bne 1b
    adr r3, thumb_part + 1
    bx r3

    .thumb
    .align 2
thumb_part:
    mov r4, #5
    mov r6, #0
2:  lsl r5, r4, #2
    add r6, r6, r5
    sub r4, #1
    bne 2b
    push {r4-r6}
    pop {r0-r2}
    ldr r3, =arm_part
    bx r3

    .arm
    .align 2
arm_part:
    mrs r7, cpsr
    umull r8, r9, r6, r6
    ldr r10, [r1, #-4]
    movs r11, r10, lsr #1
    b _start
    .pool
