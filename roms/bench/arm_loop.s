@ load-address 0x03000000
@ Benchmark loop in internal work RAM: ordinary ARM code with shifted operands, loads and
@ stores, a condition, a call and a return. r6 counts the iterations down, r7 points at a
@ scratch buffer. 17 instructions per iteration; an undefined instruction ends the run.
    .arm
    .global _start
_start:
loop:
    ldmia r7, {r0, r1}
    add   r2, r0, r1, lsl #2
    eor   r3, r2, r0, lsr #3
    str   r2, [r7, #8]
    strb  r3, [r7, #12]
    ldrh  r4, [r7, #2]
    orr   r5, r4, r3, ror #5
    and   r8, r5, #0xFF
    cmp   r8, #0x80
    addhi r0, r0, #1
    str   r0, [r7]
    bl    leaf
    subs  r6, r6, #1
    bne   loop
    .word 0xE7F000F0
leaf:
    add   r1, r1, r2
    str   r1, [r7, #4]
    mov   pc, lr
