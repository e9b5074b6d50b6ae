@ load-address 0x08000000
@ Smallest cartridge: loads a marker into r0 and spins.
    .arm
    .global _start
_start:
    ldr r0, =0x600DF00D
1:  b 1b
    .pool
