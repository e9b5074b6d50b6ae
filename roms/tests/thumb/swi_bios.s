@ load-address 0x00000000
@ A BIOS piece for the Thumb SWI program: the SWI vector adds 10 to r0 and returns with
@ MOVS pc, lr, which restores the caller's CPSR and with it Thumb state.
    .syntax unified
    .arm
    .global _start
_start:
    b .                         @ reset
    b .                         @ undefined instruction
    b swi_handler               @ 1 + 2
swi_handler:
    add r0, r0, #10             @ 1
    movs pc, lr                 @ 1 + 2
