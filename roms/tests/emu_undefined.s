@ Meets an undefined instruction (a register-offset transfer encoding with bit 4 set).
    .arm
    .global _start
_start:
    mov r0, #7
    .word 0xE6000010
    mov r0, #8
1:  b 1b
