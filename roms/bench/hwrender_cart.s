@ Hardware-profile render benchmark cartridge: render_cart's busy scene (display mode 0,
@ four 512 x 512 text backgrounds, all 128 sprites in every shape and size) with what only
@ the hardware profile draws, on every line: window 0, window 1 wrapping at the screen's
@ right edge, an OBJ window, alpha blending between the backgrounds, the sprites and the
@ backdrop, every fourth sprite rotated and scaled (half of those double size, and four
@ large double-size ones covering all 160 lines), every eighth semi-transparent. Once per
@ frame, at the start of V-Blank, it scrolls the backgrounds, moves the sprites and turns
@ the 32 rotation parameter groups. The frames done are counted at 0x03000000 and a
@ checksum of the positions is kept at 0x03000004, as render_cart does.
    .arm
    .global _start
    .include "bench/busy_scene.inc"

    .equ COUNTER,  0x03000000
    .equ SCROLL,   0x03000010       @ the eight scroll values (hofs, vofs per background)

_start:
    mov   r9, #0x04000000           @ the display stays in forced blank until set up
    ldr   r4, =0x2545F491           @ pseudo-random state

    BUSY_SCENE_SETUP

    @ Rotation/scaling: sprite k with k % 4 = 0 uses parameter group k / 4 (k % 8 = 4 also
    @ double size); k % 8 = 2 is semi-transparent; sprite 1 draws the OBJ window.
    mov   r0, #0x07000000
    mov   r1, #0
1:  ldrh  r2, [r0]
    ldrh  r3, [r0, #2]
    ands  r5, r1, #3
    bne   2f
    orr   r2, r2, #0x100
    tst   r1, #4
    orrne r2, r2, #0x200
    bic   r3, r3, #0x3E00
    mov   r5, r1, lsr #2
    orr   r3, r3, r5, lsl #9
2:  and   r5, r1, #7
    cmp   r5, #2
    orreq r2, r2, #0x400
    cmp   r1, #1
    orreq r2, r2, #0x800
    strh  r2, [r0]
    strh  r3, [r0, #2]
    add   r0, r0, #8
    add   r1, r1, #1
    cmp   r1, #128
    blt   1b
    @ Sprites 124-127: 64 x 64, double size, at y 0, 40, 80 and 120 down the left half.
    ldr   r0, =0x070003E0
    mov   r1, #0
1:  mov   r2, #40
    mul   r3, r1, r2
    orr   r3, r3, #0x300
    strh  r3, [r0]
    mov   r2, #60
    mul   r3, r1, r2
    orr   r3, r3, #0xC000
    orr   r3, r3, r1, lsl #9
    strh  r3, [r0, #2]
    mov   r3, r1, lsl #6
    strh  r3, [r0, #4]
    add   r0, r0, #8
    add   r1, r1, #1
    cmp   r1, #4
    blt   1b

    @ Windows: 0 from (40, 20) to (200, 140); 1 from column 180 across the right edge to
    @ column 60, all lines. Inside both everything shows with effects; the OBJ window shows
    @ BG0, BG1, BG2 and sprites with effects; outside BG0, BG2, BG3 with effects.
    ldr   r0, =0x28C8
    strh  r0, [r9, #0x40]           @ WIN0H
    ldr   r0, =0xB43C
    strh  r0, [r9, #0x42]           @ WIN1H
    ldr   r0, =0x148C
    strh  r0, [r9, #0x44]           @ WIN0V
    mov   r0, #0xA0
    strh  r0, [r9, #0x46]           @ WIN1V
    ldr   r0, =0x3F3F
    strh  r0, [r9, #0x48]           @ WININ
    ldr   r0, =0x372D
    strh  r0, [r9, #0x4A]           @ WINOUT
    @ Alpha blending: BG0, BG1 and sprites over BG2, BG3 and the backdrop, 7/16 + 10/16.
    ldr   r0, =0x3C53
    strh  r0, [r9, #0x50]           @ BLDCNT
    ldr   r0, =0x0A07
    strh  r0, [r9, #0x52]           @ BLDALPHA

    ldr   r0, =0xFF40               @ mode 0, backgrounds 0-3, sprites, 1D mapping, windows
    strh  r0, [r9]
    ldr   r8, =COUNTER
    mov   r10, #0                   @ frames
    mov   r11, #0                   @ checksum

frame:
1:  ldrh  r0, [r9, #6]              @ wait for line 160, the start of V-Blank
    cmp   r0, #160
    bne   1b

    BUSY_SCENE_MOVE 124               @ the four large rotated sprites stay

    @ Rotation: group g turns to angle (frames + 2 g) * 360 / 64 degrees: PA = PD = cos,
    @ PB = -sin, PC = sin, 8.8 fixed point, from the sine table.
    ldr   r7, =sines
    ldr   r0, =0x07000006
    mov   r1, #0
4:  add   r2, r10, r1, lsl #1
    and   r2, r2, #63
    mov   r3, r2, lsl #1
    ldrsh r5, [r7, r3]              @ sin
    add   r2, r2, #16
    and   r2, r2, #63
    mov   r3, r2, lsl #1
    ldrsh r6, [r7, r3]              @ cos
    strh  r6, [r0]
    rsb   r3, r5, #0
    strh  r3, [r0, #8]
    strh  r5, [r0, #16]
    strh  r6, [r0, #24]
    add   r0, r0, #32
    add   r1, r1, #1
    cmp   r1, #32
    blt   4b

    add   r10, r10, #1
    stmia r8, {r10, r11}
5:  ldrh  r0, [r9, #6]              @ wait until line 160 has passed
    cmp   r0, #160
    beq   5b
    b     frame

    BUSY_SCENE_RANDOM
    .ltorg

@ sin(i * 360 / 64 degrees) * 256, i = 0-63.
    .align 2
sines:
    .hword 0, 25, 50, 74, 98, 121, 142, 162
    .hword 181, 198, 213, 226, 237, 245, 251, 255
    .hword 256, 255, 251, 245, 237, 226, 213, 198
    .hword 181, 162, 142, 121, 98, 74, 50, 25
    .hword 0, -25, -50, -74, -98, -121, -142, -162
    .hword -181, -198, -213, -226, -237, -245, -251, -255
    .hword -256, -255, -251, -245, -237, -226, -213, -198
    .hword -181, -162, -142, -121, -98, -74, -50, -25
