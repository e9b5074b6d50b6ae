@ Sound: a steady tone for as long as the cartridge runs, for listening to the desktop's
@ output and counting its underruns: square channel 2 at 131072 / (2048 - 1750) Hz
@ (439.8 Hz), 50% duty, volume 15 without envelope steps or length, on both sides at the
@ full master volume and the PSG at 100%.
    .arm
    .global _start
_start:
    mov r0, #0x04000000
    mov r1, #0x80
    strh r1, [r0, #0x84]        @ SOUNDCNT_X: master enable
    ldr r1, =0x2277
    strh r1, [r0, #0x80]        @ SOUNDCNT_L: channel 2 on both sides, volume 7
    mov r1, #2
    strh r1, [r0, #0x82]        @ SOUNDCNT_H: PSG 100%
    ldr r1, =0xF080
    strh r1, [r0, #0x68]        @ SOUND2CNT_L: 50% duty, volume 15, no envelope step
    ldr r1, =0x86D6
    strh r1, [r0, #0x6C]        @ SOUND2CNT_H: frequency 1750, restart, no length
1:  b 1b
    .pool
