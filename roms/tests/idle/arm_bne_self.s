@ Waits in a conditional ARM branch to itself, with Z clear.
    .include "idle.inc"
    idle_start
    movs r0, #1
    bne .
    idle_handler
