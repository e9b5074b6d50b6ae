@ Waits for frames with the BIOS: IntrWait and VBlankIntrWait through the BIOS's interrupt
@ dispatch, from ARM and then from Thumb code. Needs the built-in open BIOS.
@ Results in work RAM:
@   0x03000000 V-Blank interrupts the handler saw
@   0x03000004 VBlankIntrWait calls that returned in ARM state (10, then Thumb takes over)
@   0x03000008 VBlankIntrWait calls that returned in Thumb state
@   0x0300000C BIOS interrupt flags after IntrWait(0, 1) found the flag already set (0)
@   0x03000010 interrupts seen by then (0: it returned at once)
@   0x03000014 interrupts seen when IntrWait(1, 1) returned, having discarded a set flag (1)
    .syntax unified
    .arm
    .global _start
_start:
    ldr r4, =0x03000000
    ldr r0, =0x03007FFC
    ldr r1, =handler
    str r1, [r0]
    mov r5, #0x04000000
    mov r1, #0x08                   @ DISPSTAT: V-Blank interrupt
    strh r1, [r5, #4]
    add r6, r5, #0x200
    mov r1, #1
    strh r1, [r6]                   @ IE: V-Blank; IME stays 0 until the BIOS sets it

    @ A flag already set: IntrWait(0, 1) returns at once and clears it.
    ldr r7, =0x03007FF8
    mov r1, #1
    strh r1, [r7]
    mov r0, #0
    mov r1, #1
    swi 0x040000
    ldrh r1, [r7]
    str r1, [r4, #12]
    ldr r1, [r4]
    str r1, [r4, #16]

    @ A flag already set is discarded by IntrWait(1, 1), which waits for a new one.
    mov r1, #1
    strh r1, [r7]
    mov r0, #1
    mov r1, #1
    swi 0x040000
    ldr r1, [r4]
    str r1, [r4, #20]

    @ Ten frames from ARM.
    mov r8, #0
1:  swi 0x050000
    add r8, r8, #1
    str r8, [r4, #4]
    cmp r8, #10
    blo 1b
    ldr r0, =thumb_loop
    orr r0, r0, #1
    bx r0

    .thumb
    .thumb_func
thumb_loop:
    movs r5, #0                     @ r0-r3 belong to the BIOS call
1:  swi 5
    adds r5, r5, #1
    str r5, [r4, #8]
    b 1b

    .arm
handler:
    mov r0, #0x04000000
    add r0, r0, #0x200
    ldrh r1, [r0, #2]
    strh r1, [r0, #2]
    ldr r2, =0x03007FF8
    ldrh r3, [r2]
    orr r3, r3, r1
    strh r3, [r2]
    ldr r2, =0x03000000
    ldr r3, [r2]
    add r3, r3, #1
    str r3, [r2]
    bx lr
    .pool
