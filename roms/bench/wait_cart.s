@ Waiting benchmark cartridge: a Thumb program that waits for every frame with the BIOS's
@ VBlankIntrWait and then updates a text background and 64 sprites (roms/bench/scene.inc),
@ as compiled homebrew does. Needs the built-in open BIOS. The frames done are counted at
@ 0x03000000 and a checksum of the sprite positions is kept at 0x03000004.
    .include "scene.inc"
    scene_start
    ldr r0, =0x03007FFC
    ldr r1, =handler + 1
    str r1, [r0]
    movs r0, #0x08
    strh r0, [r5, #4]               @ DISPSTAT: V-Blank interrupt
    ldr r0, =0x04000200
    movs r1, #1
    strh r1, [r0]                   @ IE: V-Blank; the BIOS sets IME
loop:
    swi 5                           @ VBlankIntrWait
    scene_frame
    b loop
    .pool

    @ Acknowledges the interrupt and tells the BIOS's wait about it.
    .thumb_func
handler:
    ldr r0, =0x04000200
    ldrh r1, [r0, #2]
    strh r1, [r0, #2]
    ldr r0, =0x03007FF8
    ldrh r2, [r0]
    orrs r2, r1
    strh r2, [r0]
    bx lr
    .pool
