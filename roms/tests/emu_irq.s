@ Enables the V-Blank interrupt and the V-Counter interrupt at line 100 and counts them.
@ Needs a BIOS whose IRQ vector calls the handler stored at 0x03007FFC.
@ Results in work RAM: 0x03000000 V-Blank count, 0x03000004 V-Counter count,
@ 0x03000008 VCOUNT and 0x0300000C DISPSTAT as the last V-Counter handler saw them.
    .arm
    .global _start
_start:
    ldr r0, =0x03007FFC
    ldr r1, =handler
    str r1, [r0]
    ldr r0, =0x04000000
    ldr r1, =(100 << 8) | 0x28  @ compare line 100; V-Counter and V-Blank interrupts on
    strh r1, [r0, #4]
    add r2, r0, #0x200
    mov r1, #5                  @ IE: V-Blank and V-Counter
    strh r1, [r2]
    mov r1, #1                  @ IME
    strh r1, [r2, #8]
1:  b 1b

handler:
    ldr r0, =0x04000000
    add r2, r0, #0x200
    ldrh r1, [r2, #2]           @ IF
    ldr r3, =0x03000000
    tst r1, #1
    ldrne r12, [r3]
    addne r12, r12, #1
    strne r12, [r3]
    tst r1, #4
    ldrne r12, [r3, #4]
    addne r12, r12, #1
    strne r12, [r3, #4]
    ldrneh r12, [r0, #6]
    strne r12, [r3, #8]
    ldrneh r12, [r0, #4]
    strne r12, [r3, #12]
    strh r1, [r2, #2]           @ acknowledge what was handled
    bx lr
    .pool
