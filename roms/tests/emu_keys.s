@ Reads KEYINPUT without end: 0x03000000 holds the last value read, 0x03000004 the AND of
@ every value read, so a 0 bit there means that button was seen held at some time.
    .arm
    .global _start
_start:
    ldr r0, =0x04000130
    ldr r1, =0x03000000
    ldr r3, =0xFFFF
1:  ldrh r2, [r0]
    and r3, r3, r2
    str r2, [r1]
    str r3, [r1, #4]
    b 1b
    .pool
