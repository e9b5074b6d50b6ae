@ Render-heavy benchmark cartridge: display mode 0 with four 512 x 512 text backgrounds
@ (two of 16 colours, two of 256) and all 128 sprites in every shape and size, 16 and 256
@ colours, mixed priorities. Once per frame, at the start of V-Blank, it scrolls every
@ background by its own speed and moves every sprite; that is all the CPU does besides
@ waiting. The frames done are counted at 0x03000000 and a checksum of the positions is
@ kept at 0x03000004, so that two builds can be compared on the same emulated work.
    .arm
    .global _start

    .equ COUNTER,  0x03000000
    .equ SCROLL,   0x03000010       @ the eight scroll values (hofs, vofs per background)

_start:
    mov   r9, #0x04000000           @ the display stays in forced blank until set up
    ldr   r4, =0x2545F491           @ pseudo-random state

    @ Palette: 512 random colours.
    mov   r0, #0x05000000
    mov   r1, #256                  @ words
1:  bl    random
    bic   r2, r4, #0x80000000
    bic   r2, r2, #0x8000
    str   r2, [r0], #4
    subs  r1, r1, #1
    bne   1b

    @ Character blocks 0 and 1 (32 KB of tiles) and the sprite tiles (32 KB): random.
    mov   r0, #0x06000000
    mov   r1, #0x2000               @ words
1:  bl    random
    str   r4, [r0], #4
    subs  r1, r1, #1
    bne   1b
    ldr   r0, =0x06010000
    mov   r1, #0x2000
1:  bl    random
    str   r4, [r0], #4
    subs  r1, r1, #1
    bne   1b

    @ Four 512 x 512 maps in screen blocks 16-31: random tiles 0-511, flips and banks.
    ldr   r0, =0x06008000
    mov   r1, #0x4000               @ entries
    ldr   r3, =0xFDFF
1:  bl    random
    and   r2, r4, r3
    strh  r2, [r0], #2
    subs  r1, r1, #1
    bne   1b

    @ Backgrounds: 512 x 512 each; 0 and 1 of 16 colours on character block 0, 2 and 3 of
    @ 256 colours on character block 1; priorities 3, 2, 1, 0.
    ldr   r0, =0xD003
    strh  r0, [r9, #8]
    ldr   r0, =0xD402
    strh  r0, [r9, #10]
    ldr   r0, =0xD885
    strh  r0, [r9, #12]
    ldr   r0, =0xDC84
    strh  r0, [r9, #14]

    @ Sprites: k % 3 selects the shape, (k / 3) % 4 the size, bit 2 of k 256 colours,
    @ k % 4 the priority; random places on the screen.
    mov   r0, #0x07000000
    mov   r1, #0                    @ k
1:  bl    random
    mov   r2, r4, lsr #24
    cmp   r2, #160
    subhs r2, r2, #96               @ y below 160
    mov   r3, #0
    mov   r5, r1
2:  cmp   r5, #3                    @ r3 = k / 3, r5 = k % 3
    subhs r5, r5, #3
    addhs r3, r3, #1
    bhs   2b
    mov   r6, r3                    @ r6 = k / 3
    mov   r3, r5                    @ r3 = k % 3 (shape)
    orr   r2, r2, r3, lsl #14
    tst   r1, #4
    orrne r2, r2, #0x2000
    strh  r2, [r0]                  @ attribute 0
    and   r3, r4, #0xFF
    cmp   r3, #240
    subhs r3, r3, #128              @ x below 240
    and   r6, r6, #3
    orr   r3, r3, r6, lsl #14
    strh  r3, [r0, #2]              @ attribute 1
    and   r3, r1, #3
    mov   r3, r3, lsl #10           @ priority
    mov   r5, r1, lsl #3
    ldr   r6, =0x1FF
    and   r5, r5, r6
    orr   r3, r3, r5                @ tile (k * 8) % 512
    and   r5, r1, #15
    orr   r3, r3, r5, lsl #12       @ palette bank
    strh  r3, [r0, #4]
    add   r0, r0, #8
    add   r1, r1, #1
    cmp   r1, #128
    blt   1b

    ldr   r0, =0x1F40               @ mode 0, backgrounds 0-3, sprites, 1D mapping
    strh  r0, [r9]
    ldr   r8, =COUNTER
    mov   r10, #0                   @ frames
    mov   r11, #0                   @ checksum

frame:
1:  ldrh  r0, [r9, #6]              @ wait for line 160, the start of V-Blank
    cmp   r0, #160
    bne   1b

    @ Scroll: the eight scroll registers (horizontal and vertical of each background in
    @ turn) move 1 to 8 pixels a frame.
    ldr   r7, =SCROLL
    mov   r1, #0
2:  ldrh  r2, [r7, r1]
    add   r2, r2, r1, lsr #1
    add   r2, r2, #1
    ldr   r6, =0x1FF
    and   r2, r2, r6
    strh  r2, [r7, r1]
    add   r3, r9, #0x10
    strh  r2, [r3, r1]
    add   r11, r11, r2
    add   r1, r1, #2
    cmp   r1, #16
    blt   2b

    @ Sprites: sprite k moves (k % 4 + 1) pixels right and (k % 2 + 1) down, wrapping
    @ inside the screen.
    mov   r0, #0x07000000
    mov   r1, #0
3:  ldrh  r2, [r0]
    and   r3, r2, #0xFF
    and   r5, r1, #1
    add   r3, r3, r5
    add   r3, r3, #1
    cmp   r3, #160
    subhs r3, r3, #160
    bic   r2, r2, #0xFF
    orr   r2, r2, r3
    strh  r2, [r0]
    ldrh  r2, [r0, #2]
    ldr   r6, =0x1FF
    and   r3, r2, r6
    and   r5, r1, #3
    add   r3, r3, r5
    add   r3, r3, #1
    cmp   r3, #240
    subhs r3, r3, #240
    bic   r2, r2, r6
    orr   r2, r2, r3
    strh  r2, [r0, #2]
    add   r11, r11, r3
    eor   r11, r11, r11, lsl #3
    add   r0, r0, #8
    add   r1, r1, #1
    cmp   r1, #128
    blt   3b

    add   r10, r10, #1
    stmia r8, {r10, r11}
4:  ldrh  r0, [r9, #6]              @ wait until line 160 has passed
    cmp   r0, #160
    beq   4b
    b     frame

@ xorshift32 step on r4.
random:
    eor   r4, r4, r4, lsl #13
    eor   r4, r4, r4, lsr #17
    eor   r4, r4, r4, lsl #5
    mov   pc, lr
    .ltorg
