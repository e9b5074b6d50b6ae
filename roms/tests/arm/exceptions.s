@ load-address 0x00000000
@ A small BIOS-area program: SWI into a Supervisor handler that returns with MOVS pc, lr,
@ and an interrupt taken by the store that enables it, handled in IRQ mode and left with
@ SUBS pc, lr, #4. The test sets the V-Blank request flag before running. An undefined
@ instruction ends the run.
    .arm
    .global _start
    .equ RESULTS, 0x03000100

_start:
    b     main                @ 0x00 reset
    .word 0                   @ 0x04 undefined instruction (never taken)
    b     swi_handler         @ 0x08
    .word 0, 0, 0             @ 0x0C-0x14
    b     irq_handler         @ 0x18

main:
    ldr   r7, =RESULTS
    mov   r0, #5
    swi   0x42
    str   r0, [r7, #0]        @ 10
    str   r1, [r7, #4]        @ the SPSR the handler saw
    mrs   r2, cpsr
    str   r2, [r7, #8]        @ back in System mode

    ldr   r4, =0x04000200
    mov   r5, #1
    strh  r5, [r4, #0]        @ IE: V-Blank (IME still off: nothing happens)
    strh  r5, [r4, #8]        @ IME on: the pending request is taken here
    ldr   r6, [r7, #12]       @ runs after the handler returned
    add   r6, r6, #100
    str   r6, [r7, #16]       @ 101
    .word 0xE7F000F0          @ undefined: the end

swi_handler:
    add   r0, r0, r0
    mrs   r1, spsr
    movs  pc, lr

irq_handler:
    stmfd sp!, {r0-r3, lr}
    ldr   r0, =0x04000200
    mov   r1, #1
    strh  r1, [r0, #2]        @ acknowledge V-Blank in IF
    ldr   r2, =RESULTS
    ldr   r3, [r2, #12]
    add   r3, r3, #1
    str   r3, [r2, #12]       @ interrupt count
    str   lr, [r2, #20]
    ldmfd sp!, {r0-r3, lr}
    subs  pc, lr, #4
    .pool
