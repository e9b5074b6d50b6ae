@ Waits through the display's events in the hardware machine, with each of the things that
@ make an event reach the waiting processor: loops that read DISPSTAT's H-Blank flag (which
@ every H-Blank changes), H-Blank interrupts, a V-Counter match interrupt, an H-Blank DMA
@ that runs on every line, and a timer interrupt that falls within the wait. Between them
@ the program waits with nothing on but the V-Blank interrupt.
    .include "idle.inc"
    idle_start
    mov r7, #0
    add r9, r5, #0x100              @ the timers
loop:
    @ Line 100, its H-Blank, the end of its H-Blank: the last two read DISPSTAT.
1:  ldrh r3, [r2, #6]
    cmp r3, #100
    bne 1b
2:  ldrh r3, [r2, #4]
    tst r3, #2
    beq 2b
3:  ldrh r3, [r2, #4]
    tst r3, #2
    bne 3b
    @ H-Blank interrupts through a frame.
    ldrh r1, [r2, #4]
    orr r1, r1, #0x10
    strh r1, [r2, #4]
    mov r1, #3                      @ IE: V-Blank, H-Blank
    strh r1, [r6]
    bl frame
    ldrh r1, [r2, #4]
    bic r1, r1, #0x10
    strh r1, [r2, #4]
    @ A V-Counter match at line 50.
    orr r1, r1, #0x3200             @ LYC 50, V-Counter interrupt
    orr r1, r1, #0x0020
    strh r1, [r2, #4]
    mov r1, #5                      @ IE: V-Blank, V-Counter
    strh r1, [r6]
    bl frame
    ldrh r1, [r2, #4]
    and r1, r1, #0x08               @ the V-Blank interrupt alone again
    strh r1, [r2, #4]
    mov r1, #1
    strh r1, [r6]
    @ Channel 0 copies a halfword of work RAM at every H-Blank.
    add r0, r2, #0xB0
    add r1, r4, #0x10
    str r1, [r0]                    @ DMA0SAD
    add r1, r4, #0x20
    str r1, [r0, #4]                @ DMA0DAD
    mov r1, #1
    strh r1, [r0, #8]               @ DMA0CNT_L
    ldr r1, =0xA200                 @ on, H-Blank, repeat
    strh r1, [r0, #10]
    add r1, r7, #0x40
    strh r1, [r4, #0x10]
    bl frame
    mov r1, #0
    strh r1, [r0, #10]
    @ Timer 1 overflows every 5000 cycles with an interrupt.
    ldr r1, =0x10000 - 5000
    strh r1, [r9, #4]
    mov r1, #0xC0                   @ on, interrupt
    strh r1, [r9, #6]
    mov r1, #0x11                   @ IE: V-Blank, timer 1
    strh r1, [r6]
    bl frame
    mov r1, #0
    strh r1, [r9, #6]
    mov r1, #1
    strh r1, [r6]
    add r7, r7, #1
    str r7, [r4, #8]
    b loop

    @ Waits until V-Blank has ended and started again.
frame:
4:  ldrh r3, [r2, #6]
    cmp r3, #159
    bhi 4b
5:  ldrh r3, [r2, #6]
    cmp r3, #159
    bls 5b
    bx lr
    .pool
    idle_handler
