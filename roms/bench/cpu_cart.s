@ CPU-bound benchmark cartridge. Runs from the cartridge area (wait state 0) with a mode 3
@ picture on: ARM code with shifted operands, multiplies, loads, stores and block transfers
@ calls a Thumb routine through BX on every iteration, as games mix the two instruction
@ sets. Every iteration stores the iteration count at 0x03000000 and a running checksum
@ of the work at 0x03000004, so that two builds can be compared on the same emulated work:
@ after a given number of frames both must hold the same values.
    .arm
    .global _start

    .equ COUNTER,  0x03000000
    .equ TABLE,    0x03000100       @ 64 words the ARM part updates
    .equ ARRAY,    0x03000200       @ 8 halfwords the Thumb part updates

_start:
    mov   r0, #0x04000000
    ldr   r1, =0x0403               @ mode 3, background 2 on
    strh  r1, [r0]
    @ The picture: a colour gradient over the 240 x 160 frame.
    mov   r2, #0x06000000
    mov   r3, #0                    @ y
1:  mov   r4, #0                    @ x
2:  mov   r5, r4, lsr #3            @ red from x
    mov   r6, r3, lsr #3
    orr   r5, r5, r6, lsl #5        @ green from y
    add   r6, r3, r4
    mov   r6, r6, lsr #4
    orr   r5, r5, r6, lsl #10       @ blue from x + y
    strh  r5, [r2], #2
    add   r4, r4, #1
    cmp   r4, #240
    blt   2b
    add   r3, r3, #1
    cmp   r3, #160
    blt   1b

    ldr   r4, =0x12345678           @ pseudo-random state
    mov   r5, #0                    @ checksum
    mov   r6, #0                    @ iterations
    ldr   r7, =TABLE
    ldr   r8, =COUNTER
    ldr   r9, =thumbWork + 1
main:
    @ xorshift32
    eor   r4, r4, r4, lsl #13
    eor   r4, r4, r4, lsr #17
    eor   r4, r4, r4, lsl #5
    and   r0, r4, #0xFC             @ one of the 64 table words
    ldr   r1, [r7, r0]
    add   r1, r1, r4, ror #7
    str   r1, [r7, r0]
    add   r5, r5, r1
    mul   r2, r1, r4
    eor   r5, r5, r2, lsr #3
    umull r2, r3, r4, r5
    add   r5, r5, r3
    ldmia r7, {r0-r3}
    add   r0, r0, r1
    sub   r2, r2, r3
    stmia r7, {r0, r2}
    tst   r4, #0x100
    addne r5, r5, #1
    subeq r5, r5, r0
    cmp   r1, r2
    movhi r0, r1
    movls r0, r2
    eor   r5, r5, r0
    ldrb  r0, [r7, #5]
    add   r5, r5, r0, lsl #2
    mov   r1, r4
    mov   lr, pc
    bx    r9                        @ r0 = thumbWork(r1)
    add   r5, r5, r0
    add   r6, r6, #1
    @ Every 16th iteration plots a pixel of the checksum's colour into the picture.
    tst   r6, #15
    moveq r0, r4, lsr #17           @ below 32768: inside the 38400-pixel frame
    moveq r0, r0, lsl #1
    addeq r0, r0, #0x06000000
    streqh r5, [r0]
    str   r6, [r8]
    str   r5, [r8, #4]
    b     main
    .ltorg

@ r0 = a value folded from the 8 halfwords at ARRAY, each mixed with r1 and stored back.
    .thumb
    .thumb_func
thumbWork:
    push  {r4-r6}
    ldr   r2, =ARRAY
    mov   r3, #8
    mov   r0, #0
1:  ldrh  r4, [r2]
    add   r4, r4, r1
    lsr   r5, r4, #3
    eor   r4, r5
    strh  r4, [r2]
    add   r0, r0, r4
    lsl   r6, r0, #2
    cmp   r6, r4
    bhi   2f
    sub   r0, r0, r4
2:  add   r2, #2
    sub   r3, #1
    bne   1b
    pop   {r4-r6}
    bx    lr
    .align 2
    .ltorg
