@ ARM polls as compiled C has them: while (REG_VCOUNT >= 160); while (REG_VCOUNT < 160);
@ (LDRH, CMP, BHI/BLS), a wait on the V-Blank flag of DISPSTAT (TST, BNE) and a wait on
@ a word in work RAM that the interrupt handler sets.
    .include "idle.inc"
    idle_start
    mov r7, #0
loop:
1:  ldrh r3, [r2, #6]
    cmp r3, #159
    bhi 1b
2:  ldrh r3, [r2, #6]
    cmp r3, #159
    bls 2b
3:  ldrh r3, [r2, #4]
    tst r3, #1
    bne 3b
4:  idle_wait_flag 4b
    b loop
    idle_handler
