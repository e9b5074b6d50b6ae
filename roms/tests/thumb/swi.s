@ load-address 0x08000000
@ Thumb code calling the BIOS twice through SWI (see swi_bios.s, which adds 10 to r0);
@ each call leaves Thumb state and the handler's return brings it back. Stops on an
@ unimplemented opcode. Thumb cycles 22, handler 7 per call: 36 in all.
    .syntax unified
    .thumb
    .global _start
_start:
    movs r0, #1                 @ 3
    swi #1                      @ 3 + 2
    adds r0, #2                 @ 3
    swi #2                      @ 3 + 2
    adds r0, #3                 @ 3
    .hword 0xDE00               @ 3: unimplemented, ends the run
