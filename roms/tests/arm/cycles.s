@ load-address 0x08000000
@ Straight-line code with known costs in the cartridge (fetch 6 cycles each) touching
@ external work RAM (16-bit access 3, 32-bit 6) and internal work RAM (1).
    .arm
    .global _start
_start:
    mov   r0, #0x02000000     @ 6
    mov   r8, #0x03000000     @ 6
    ldr   r1, [r0]            @ 6 + 2 + 6
    str   r1, [r0, #4]        @ 6 + 1 + 6
    ldrh  r2, [r0]            @ 6 + 2 + 3
    strb  r2, [r8]            @ 6 + 1 + 1
    mov   r3, #0x100          @ 6
    mul   r4, r3, r3          @ 6 + 1 (Rs = 0x100)
    umlal r4, r5, r3, r3      @ 6 + 2 + 1
    add   r5, r0, r3, lsl r3  @ 6 + 1
    stmia r8, {r0-r3}         @ 6 + 4 * (1 + 1)
    ldmia r0, {r1-r2}         @ 6 + 6 + 6
    moveq r0, r0              @ 6 (condition fails: Z clear)
    swi   0                   @ 6 + 2, then the vector's B in the BIOS
    .word 0xE7F000F0
