@ Sound: square channel 2 alone, duty 50%, volume 15, frequency register 1899
@ (131072 / 149 = 879.7 Hz), on both sides at full master and PSG volume.
    .arm
    .global _start
_start:
    mov r0, #0x04000000
    mov r1, #0x80
    strh r1, [r0, #0x84]        @ SOUNDCNT_X: master enable
    ldr r1, =0xFF77
    strh r1, [r0, #0x80]        @ SOUNDCNT_L: all channels both sides, volume 7
    mov r1, #2
    strh r1, [r0, #0x82]        @ SOUNDCNT_H: PSG at 100%
    ldr r1, =0xF080
    strh r1, [r0, #0x68]        @ SOUND2CNT_L: volume 15, no envelope, duty 50%
    ldr r1, =0x8000 + 1899
    strh r1, [r0, #0x6C]        @ SOUND2CNT_H: restart
1:  b 1b
    .pool
