@ DMA channel 3, started immediately:
@ - eight words from the cartridge to 0x03000000 (32-bit units, both addresses counting up);
@ - one halfword repeated four times at 0x03000020 (16-bit units, source fixed);
@ - the whole screen in mode 3 filled with pure red (16-bit units, source fixed).
    .arm
    .global _start

@ Sets source, destination and count, then starts the transfer with the control value.
    .macro dma3 source, destination, count, control
    ldr r1, =\source
    ldr r2, =\destination
    str r1, [r0]
    str r2, [r0, #4]
    ldr r3, =\count
    strh r3, [r0, #8]
    ldr r3, =\control
    strh r3, [r0, #10]
    .endm

_start:
    ldr r0, =0x040000D4         @ DMA3SAD; DMA3DAD, DMA3CNT_L and DMA3CNT_H follow
    dma3 words, 0x03000000, 8, 0x8400               @ enable, 32-bit units
    dma3 fill, 0x03000020, 4, 0x8100                @ enable, 16-bit units, source fixed
    dma3 red, 0x06000000, 240 * 160, 0x8100
    mov r1, #0x04000000
    ldr r2, =0x0403             @ mode 3, BG2 on
    strh r2, [r1]
1:  b 1b
    .pool
    .align 2
words:
    .word 0x11111111, 0x22222222, 0x33333333, 0x44444444
    .word 0x55555555, 0x66666666, 0x77777777, 0x88888888
fill:
    .hword 0xBEEF
red:
    .hword 0x001F
