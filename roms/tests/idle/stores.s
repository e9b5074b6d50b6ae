@ Waits whose loops store: IME = 1 when it already is 1 (idempotent: the wait is skipped)
@ for 6 frames, then a Thumb STRH of the same value into a work RAM halfword. See
@ store_counter.s and store_logged.s for stores that change something.
    .include "idle.inc"
    idle_start
    mov r7, #0
loop:
    mov r3, #1
1:  strh r3, [r6, #8]               @ IME = 1
    idle_wait_flag 1b
    cmp r7, #6
    blo loop
    idle_thumb
    movs r3, #5
2:  strh r3, [r4, #16]
    idle_wait_flag 2b
    b 2b
    idle_handler
