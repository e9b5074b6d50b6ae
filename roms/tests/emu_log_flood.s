@ Floods the program log while it scrolls and takes interrupts: for the log's limits and
@ for long runs. Needs a BIOS whose IRQ vector calls the handler stored at 0x03007FFC.
@ The main loop writes the frame count to BLDCNT, a register without an effect, which the
@ log reports at every write: the same message over and over within a frame. While A is
@ held it also writes an ever new value to BLDALPHA, so that no two lines are alike.
@ The V-Blank handler counts frames at 0x03000000 and scrolls BG0 one pixel per frame.
    .arm
    .global _start
_start:
    ldr r0, =0x03007FFC
    ldr r1, =handler
    str r1, [r0]
    ldr r0, =0x04000000
    mov r1, #0x100              @ mode 0, BG0 on
    strh r1, [r0]
    mov r1, #8                  @ V-Blank interrupt on
    strh r1, [r0, #4]
    add r2, r0, #0x200
    mov r1, #1
    strh r1, [r2]               @ IE: V-Blank
    strh r1, [r2, #8]           @ IME
    ldr r3, =0x03000000
    ldr r4, =0x04000130
    mov r6, #0
1:  ldr r5, [r3]
    strh r5, [r0, #0x50]        @ BLDCNT
    ldrh r1, [r4]
    tst r1, #1                  @ A held reads as 0
    addeq r6, r6, #1
    streqh r6, [r0, #0x52]      @ BLDALPHA
    b 1b

handler:
    ldr r0, =0x04000000
    add r2, r0, #0x200
    ldr r3, =0x03000000
    ldr r12, [r3]
    add r12, r12, #1
    str r12, [r3]
    strh r12, [r0, #0x10]       @ BG0HOFS
    mov r1, #1
    strh r1, [r2, #2]           @ acknowledge V-Blank
    bx lr
    .pool
