@ Render-heavy benchmark cartridge: display mode 0 with four 512 x 512 text backgrounds
@ (two of 16 colours, two of 256) and all 128 sprites in every shape and size, 16 and 256
@ colours, mixed priorities. Once per frame, at the start of V-Blank, it scrolls every
@ background by its own speed and moves every sprite; that is all the CPU does besides
@ waiting. The frames done are counted at 0x03000000 and a checksum of the positions is
@ kept at 0x03000004, so that two builds can be compared on the same emulated work.
    .arm
    .global _start
    .include "bench/busy_scene.inc"

    .equ COUNTER,  0x03000000
    .equ SCROLL,   0x03000010       @ the eight scroll values (hofs, vofs per background)

_start:
    mov   r9, #0x04000000           @ the display stays in forced blank until set up
    ldr   r4, =0x2545F491           @ pseudo-random state

    BUSY_SCENE_SETUP

    ldr   r0, =0x1F40               @ mode 0, backgrounds 0-3, sprites, 1D mapping
    strh  r0, [r9]
    ldr   r8, =COUNTER
    mov   r10, #0                   @ frames
    mov   r11, #0                   @ checksum

frame:
1:  ldrh  r0, [r9, #6]              @ wait for line 160, the start of V-Blank
    cmp   r0, #160
    bne   1b

    BUSY_SCENE_MOVE 128

    add   r10, r10, #1
    stmia r8, {r10, r11}
4:  ldrh  r0, [r9, #6]              @ wait until line 160 has passed
    cmp   r0, #160
    beq   4b
    b     frame

    BUSY_SCENE_RANDOM
    .ltorg
