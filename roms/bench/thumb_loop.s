@ load-address 0x03000000
@ Benchmark loop in internal work RAM: ALU, shifts, a store, loads and a conditional
@ branch. The caller sets r6 = iteration count, r7 = a scratch address; the loop body is
@ 9 instructions and the undefined opcode after it ends the run.
    .syntax unified
    .thumb
    .global _start
_start:
loop:
    adds r0, r0, #1
    eors r1, r0
    lsls r2, r1, #3
    adds r3, r2, r1
    str r3, [r7, #0]
    ldr r4, [r7, #4]
    ldrh r5, [r7, #2]
    subs r6, #1
    bne loop
    .hword 0xDE00
