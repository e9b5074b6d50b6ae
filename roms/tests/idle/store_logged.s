@ A wait whose loop rewrites the same value into a register that the emulator logs
@ (0x04000050): the log line is an effect, so no turn may be skipped.
    .include "idle.inc"
    idle_start
    mov r3, #0
1:  strh r3, [r5, #0x50]
    idle_wait_flag 1b
    b 1b
    idle_handler
