@ A wait whose loop counts its turns in work RAM at 0x0300000C: every store changes
@ memory, so no turn may be skipped.
    .include "idle.inc"
    idle_start
1:  ldr r3, [r4, #12]
    add r3, r3, #1
    str r3, [r4, #12]
    idle_wait_flag 1b
    b 1b
    idle_handler
