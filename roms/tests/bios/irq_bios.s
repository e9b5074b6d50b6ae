@ load-address 0x00000000
@ A minimal BIOS for the interrupt tests. The IRQ vector saves the registers a handler
@ may change, calls the handler whose address the program stored at 0x03007FFC (reached
@ through the mirror at 0x03FFFFFC), and returns to the interrupted instruction.
    .arm
    .global _start
_start:
    b .             @ 0x00 reset: the machine starts in the cartridge
    b .             @ 0x04 undefined instruction
    b .             @ 0x08 software interrupt
    b .             @ 0x0C prefetch abort
    b .             @ 0x10 data abort
    b .             @ 0x14 reserved
    b irq           @ 0x18 interrupt request
    b .             @ 0x1C fast interrupt request
irq:
    stmfd sp!, {r0-r3, r12, lr}
    mov r0, #0x04000000
    add lr, pc, #0          @ the handler returns to the ldmfd below
    ldr pc, [r0, #-4]
    ldmfd sp!, {r0-r3, r12, lr}
    subs pc, lr, #4
