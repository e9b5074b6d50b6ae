@ Halting benchmark cartridge: waits for every frame in the BIOS's VBlankIntrWait, then
@ does a fixed amount of work (a 200-turn checksum loop). Where the machine halts, the
@ instructions per frame are the program's own work plus the interrupt's; where it polls,
@ the wait's turns add to them. Needs the built-in open BIOS. Frames done are counted at
@ 0x03000000, the checksum kept at 0x03000004.
    .arm
    .global _start
_start:
    ldr r0, =0x03007FFC
    ldr r1, =handler
    str r1, [r0]
    ldr r4, =0x04000000
    mov r0, #0x08
    strh r0, [r4, #4]           @ DISPSTAT: V-Blank interrupt
    mov r0, #1
    add r1, r4, #0x200
    strh r0, [r1]               @ IE: V-Blank; the BIOS sets IME
    ldr r5, =0x03000000
    mov r6, #0                  @ frames
    mov r7, #0                  @ checksum
frame:
    swi 0x050000                @ VBlankIntrWait
    mov r2, #200
1:  add r7, r7, r2
    eor r7, r7, r7, lsl #3
    subs r2, r2, #1
    bne 1b
    add r6, r6, #1
    str r6, [r5]
    str r7, [r5, #4]
    b frame
    .pool

@ Acknowledges the interrupt and tells the BIOS's wait about it.
handler:
    ldr r0, =0x04000200
    ldrh r1, [r0, #2]
    strh r1, [r0, #2]
    ldr r0, =0x03007FF8
    ldrh r2, [r0]
    orr r2, r2, r1
    strh r2, [r0]
    bx lr
    .pool
