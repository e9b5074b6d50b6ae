@ Waits that the hardware machine's bus makes harder to prove. Code runs from the cartridge
@ with the prefetch buffer on (WAITCNT 0x4317), so a turn's time depends on what the buffer
@ holds; a poll of timer 0's counter whose registers repeat while the count runs (never
@ skipped: the count changes within a pass); a VCOUNT poll copied to work RAM; then the
@ same VCOUNT polls in Thumb state for good.
    .include "idle.inc"
    idle_start
    ldr r1, =0x4317
    strh r1, [r6, #4]               @ WAITCNT
    add r9, r5, #0x100              @ timer 0
    mov r1, #0x80                   @ running, one count a cycle
    strh r1, [r9, #2]
    ldr r0, =0x03000100             @ the work RAM poll
    adr r1, ram_poll
    ldmia r1, {r8, r10-r12}
    stmia r0, {r8, r10-r12}
    mov r7, #0
loop:
1:  ldrh r3, [r2, #6]
    cmp r3, #159
    bhi 1b
2:  ldrh r3, [r2, #6]
    cmp r3, #159
    bls 2b
3:  ldrh r3, [r9]                   @ until the counter's top bit is set
    lsrs r3, r3, #15
    beq 3b
4:  ldrh r3, [r9]                   @ and clear again
    lsrs r3, r3, #15
    bne 4b
    adr lr, 5f
    ldr pc, =0x03000100
5:  add r7, r7, #1
    str r7, [r4, #8]
    cmp r7, #6
    bne loop
    idle_thumb
6:  ldrh r3, [r2, #6]
    cmp r3, #159
    bhi 6b
7:  ldrh r3, [r2, #6]
    cmp r3, #159
    bls 7b
    adds r7, r7, #1
    str r7, [r4, #8]
    b 6b
    .align 2
    .arm
ram_poll:
    ldrh r3, [r2, #6]
    cmp r3, #100
    bne ram_poll
    bx lr
    .pool
    idle_handler
