@ Sound: Direct Sound A plays a 64-sample triangle (256 Hz at 16384 samples a second:
@ timer 0 overflowing every 1024 cycles, DMA 1 refilling the FIFO from the cartridge) on
@ the right side at 100%, while the noise channel (15-bit, envelope falling) plays on the
@ left side only.
    .arm
    .global _start
_start:
    mov r0, #0x04000000
    mov r1, #0x80
    strh r1, [r0, #0x84]        @ SOUNDCNT_X: master enable
    ldr r1, =0x8077
    strh r1, [r0, #0x80]        @ SOUNDCNT_L: noise on the left, volume 7
    ldr r1, =0x0906
    strh r1, [r0, #0x82]        @ SOUNDCNT_H: PSG 50%, A at 100% on the right, timer 0, reset A
    ldr r1, =0xF100
    strh r1, [r0, #0x78]        @ SOUND4CNT_L: volume 15, falling every 1/64 s
    ldr r1, =0x8042
    strh r1, [r0, #0x7C]        @ SOUND4CNT_H: ratio 2, shift 4, 15-bit, restart
    add r2, r0, #0xBC           @ DMA1
    ldr r1, =triangle
    str r1, [r2]                @ DMA1SAD
    ldr r1, =0x040000A0
    str r1, [r2, #4]            @ DMA1DAD: FIFO A
    ldr r1, =0xB6400004
    str r1, [r2, #8]            @ four words; enable, special timing, repeat, 32-bit, fixed
    add r2, r0, #0x100
    ldr r1, =0x10000 - 1024
    strh r1, [r2]               @ TM0CNT_L
    mov r1, #0x80
    strh r1, [r2, #2]           @ TM0CNT_H: enable, 1 cycle a tick
1:  b 1b
    .pool
    .align 2
@ 64 repeats of a 64-sample triangle: -128..120 up, 120..-128 down (0.25 s).
triangle:
    .rept 64
    .set v, -128
    .rept 32
    .byte v
    .set v, v + 8
    .endr
    .rept 32
    .set v, v - 8
    .byte v
    .endr
    .endr
