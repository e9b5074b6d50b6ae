@ Polling benchmark cartridge: a Thumb program that waits for every frame by polling
@ VCOUNT as compiled C does (while (REG_VCOUNT >= 160); while (REG_VCOUNT < 160);) and
@ then updates a text background and 64 sprites (roms/bench/scene.inc). No interrupts.
@ The frames done are counted at 0x03000000 and a checksum of the sprite positions is
@ kept at 0x03000004.
    .include "scene.inc"
    scene_start
loop:
1:  ldrh r3, [r5, #6]
    cmp r3, #159
    bhi 1b
2:  ldrh r3, [r5, #6]
    cmp r3, #159
    bls 2b
    scene_frame
    b loop
    .pool
