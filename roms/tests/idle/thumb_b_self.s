@ Waits in Thumb "BEQ ." (Z set) for ever; thumb_polls.s ends in Thumb "B .".
    .include "idle.inc"
    idle_start
    idle_thumb
    movs r0, #0
    beq .
    idle_handler
