@ Switches the processor into mode 0x15, which does not exist.
    .arm
    .global _start
_start:
    mov r1, #0x15
    msr cpsr_fc, r1
1:  b 1b
