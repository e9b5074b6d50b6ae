@ load-address 0x08000000
@ Colour bars in bitmap mode 3 that scroll by one pixel per redraw. The program redraws
@ the whole screen without ever waiting for V-Blank, so it keeps the emulator busy: a
@ CPU-bound cartridge for measuring the desktop program, and a picture to look at.
@ Eight bars of 32 pixels: red (0x001F) first at x = 0 on the first redraw.
    .arm
    .global _start
_start:
    mov   r0, #0x04000000
    ldr   r1, =0x0403          @ mode 3, BG2 on
    strh  r1, [r0]
    ldr   r8, =colours
    mov   r5, #0               @ scroll phase
frame:
    mov   r2, #0x06000000
    mov   r3, #0               @ y
row:
    mov   r4, #0               @ x
col:
    add   r6, r4, r5
    mov   r6, r6, lsr #5
    and   r6, r6, #7
    add   r7, r8, r6, lsl #1
    ldrh  r7, [r7]
    strh  r7, [r2], #2
    add   r4, r4, #1
    cmp   r4, #240
    blt   col
    add   r3, r3, #1
    cmp   r3, #160
    blt   row
    add   r5, r5, #1
    b     frame
    .pool
colours:
    .hword 0x001F, 0x03E0, 0x7C00, 0x7FFF, 0x03FF, 0x7C1F, 0x7FE0, 0x0000
