@ Waits for V-Blank through the BIOS: IntrWait from ARM for 8 frames, then VBlankIntrWait
@ from Thumb, counting the turns at 0x03000008 and 0x0300000C.
    .include "idle.inc"
    idle_start
    mov r7, #0
1:  mov r0, #1
    mov r1, #1
    swi 0x040000
    add r7, r7, #1
    str r7, [r4, #8]
    cmp r7, #8
    blo 1b
    idle_thumb
1:  swi 5
    adds r7, r7, #1
    str r7, [r4, #12]
    b 1b
    idle_handler
