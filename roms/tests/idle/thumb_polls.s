@ Thumb polls as arm-none-eabi-gcc emits them at -O2 and -O1: while (REG_VCOUNT >= 160);
@ with the I/O base built by MOVS/LSLS, while (REG_VCOUNT < 160); through a literal
@ address with a zero extension, and a wait on a word in work RAM; after 8 turns, "B .".
    .include "idle.inc"
    idle_start
    idle_thumb
    movs r2, #128
    lsls r2, r2, #19
    ldr r1, =0x04000006
    movs r7, #0
loop:
1:  ldrh r3, [r2, #6]
    cmp r3, #159
    bhi 1b
2:  ldrh r3, [r1]
    lsls r3, r3, #16
    lsrs r3, r3, #16
    cmp r3, #159
    bls 2b
3:  idle_wait_flag 3b
    cmp r7, #8
    bne loop
    b .
    .pool
    idle_handler
