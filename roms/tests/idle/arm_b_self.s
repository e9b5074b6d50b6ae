@ Waits in ARM "B ." for ever; every V-Blank interrupt arrives during the wait.
    .include "idle.inc"
    idle_start
    b .
    idle_handler
