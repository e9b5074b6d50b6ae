@ Varnel's demo cartridge: what the emulator and its open BIOS do, on one screen.
@ - text backgrounds: a title, the key help and a frame counter printed with the BIOS's
@   Div call (BG0), and a marquee that scrolls sideways (BG1);
@ - a rotating and zooming background (BG2, mode 1) set up each frame by BgAffineSet;
@ - sprites: a ball moved by the arrows and three spinning stars circling it, their
@   circle and spin computed with ObjAffineSet;
@ - the V-Blank interrupt taken through the BIOS, the main loop waiting in VBlankIntrWait;
@ - graphics unpacked by LZ77UnCompVram, copies by DMA channel 3, palette animation.
@ Keys: arrows move the ball, A and B turn the background, L and R zoom it, START puts
@ everything back, SELECT holds the colours. Start-up code in ARM, the frame loop in
@ Thumb.
    .syntax unified
    .arm
    .global _start

    .equ IO, 0x04000000
    .equ PALETTE, 0x05000000
    .equ VRAM, 0x06000000
    .equ OAM, 0x07000000
    .equ BG0_MAP, VRAM + 0xE000         @ screen block 28
    .equ BG1_MAP, VRAM + 0xE800         @ screen block 29
    .equ BG2_MAP, VRAM + 0xF000         @ screen block 30
    .equ BG2_TILES, VRAM + 0x4000       @ character block 1
    .equ OBJ_TILES, VRAM + 0x10000

    @ Work RAM: the OAM copy, then the variables.
    .equ SHADOW_OAM, 0x03000000
    .equ VARS, 0x03000400
    .equ V_FRAME, 0x00                  @ frames counted by the V-Blank handler
    .equ V_X, 0x04                      @ the ball
    .equ V_Y, 0x08
    .equ V_ANGLE, 0x0C                  @ background angle, 0x10000 per turn
    .equ V_ZOOM, 0x10                   @ background scale, 8.8
    .equ V_SPIN, 0x14                   @ star angle
    .equ V_PHASE, 0x18                  @ palette animation step
    .equ V_BGSRC, 0x20                  @ BgAffineSet source, 20 bytes
    .equ V_ORBSRC, 0x40                 @ ObjAffineSet source for the circle, 8 bytes
    .equ V_ORBDST, 0x48                 @ its result: cos, -sin, sin, cos (8.8)
    .equ V_DIGITS, 0x58                 @ work area of the counter printing

    .equ BIOS_IF, 0x03007FF8
    .equ IRQ_HANDLER, 0x03007FFC

@ ---- Cartridge header -----------------------------------------------------------------
_start:
    b start
    .fill 156, 1, 0                     @ logo area
    .ascii "VARNEL DEMO "                @ title
    .ascii "VRNE"                        @ game code
    .ascii "00"                          @ maker
    .byte 0x96, 0, 0
    .fill 7, 1, 0
    .byte 0, 0, 0, 0

@ ---- Start-up (ARM) ---------------------------------------------------------------------
start:
    mov r0, #IO
    mov r1, #0x80
    strh r1, [r0]                       @ forced blank while setting up

    @ The V-Blank handler, called by the BIOS.
    ldr r1, =IRQ_HANDLER
    ldr r2, =irq_handler
    str r2, [r1]

    @ Variables.
    ldr r7, =VARS
    mov r1, #0
    str r1, [r7, #V_FRAME]
    str r1, [r7, #V_ANGLE]
    str r1, [r7, #V_SPIN]
    str r1, [r7, #V_PHASE]
    bl reset_positions

    @ Palettes by DMA channel 3: 256 background and 16 sprite colours.
    ldr r1, =bg_palette
    ldr r2, =PALETTE
    mov r3, #(bg_palette_end - bg_palette) / 2
    bl dma_copy16
    ldr r1, =obj_palette
    ldr r2, =PALETTE + 0x200
    mov r3, #(obj_palette_end - obj_palette) / 2
    bl dma_copy16

    @ Graphics through the BIOS's LZ77 call, straight into video RAM.
    ldr r0, =font_lz
    ldr r1, =VRAM
    swi 0x120000
    ldr r0, =affine_tiles_lz
    ldr r1, =BG2_TILES
    swi 0x120000
    ldr r0, =sprite_tiles_lz
    ldr r1, =OBJ_TILES
    swi 0x120000

    @ Rotating background map by DMA (128 halfwords), text maps cleared with CpuFastSet.
    ldr r1, =affine_map
    ldr r2, =BG2_MAP
    mov r3, #128
    bl dma_copy16
    ldr r0, =zero_word
    ldr r1, =BG0_MAP
    ldr r2, =0x01000000 | 512           @ fill, 2 KB each
    swi 0x0C0000
    ldr r0, =zero_word
    ldr r1, =BG1_MAP
    ldr r2, =0x01000000 | 512
    swi 0x0C0000

    @ Dark panels behind the text rows of BG0: rows 0-5 and 15-19.
    ldr r0, =panel_tile
    ldr r1, =BG0_MAP
    ldr r2, =0x01000000 | (6 * 32)
    swi 0x0B0000                        @ CpuSet, 16-bit fill
    ldr r0, =panel_tile
    ldr r1, =BG0_MAP + 15 * 64
    ldr r2, =0x01000000 | (5 * 32)
    swi 0x0B0000

    @ Texts: BG0 rows with their palettes, BG1 the marquee all around the map.
    ldr r4, =texts
1:  ldrh r0, [r4], #2                   @ map address offset, 0 ends
    cmp r0, #0
    beq 2f
    ldrh r1, [r4], #2                   @ palette bits
    ldr r2, =VRAM
    add r0, r0, r2
    mov r2, r4
    bl print_arm
    add r4, r2, #3                      @ past the text and its 0, aligned
    bic r4, r4, #3
    b 1b
2:
    @ Hide all 128 sprites in the OAM copy, then set up the four shown.
    ldr r0, =hidden_sprite
    ldr r1, =SHADOW_OAM
    ldr r2, =0x01000000 | 256
    swi 0x0C0000
    ldr r0, =SHADOW_OAM
    ldr r1, =0x4000 | 16                @ ball: 16x16, tiles 0-3, palette 0
    mov r2, #0
    strh r2, [r0]
    strh r1, [r0, #2]
    strh r2, [r0, #4]
    mov r3, #3
    add r0, r0, #8
3:  mov r1, #0                         @ stars
    strh r1, [r0]
    ldr r1, =0x4000                     @ 16x16
    strh r1, [r0, #2]
    mov r1, #4                          @ tiles 4-7
    strh r1, [r0, #4]
    add r0, r0, #8
    subs r3, r3, #1
    bne 3b

    @ Display: mode 1, BG0-BG2 and sprites, 1D sprite tiles.
    mov r0, #IO
    ldr r1, =0x1C00                     @ BG0: map 28, priority 0
    strh r1, [r0, #0x08]
    ldr r1, =0x1D01                     @ BG1: map 29, priority 1
    strh r1, [r0, #0x0A]
    ldr r1, =0x3E06                     @ BG2: tiles 1, map 30, 128x128, wrapping, priority 2
    strh r1, [r0, #0x0C]
    mov r1, #0
    strh r1, [r0, #0x14]                @ BG1 scroll
    strh r1, [r0, #0x16]
    ldr r1, =0x1741
    strh r1, [r0]

    @ V-Blank interrupt: DISPSTAT, IE, IME.
    mov r1, #0x08
    strh r1, [r0, #4]
    add r2, r0, #0x200
    mov r1, #1
    strh r1, [r2]
    strh r1, [r2, #8]

    @ On to the frame loop in Thumb state.
    ldr r0, =frame_loop
    orr r0, r0, #1
    bx r0

reset_positions:
    mov r1, #112
    str r1, [r7, #V_X]
    mov r1, #100
    str r1, [r7, #V_Y]
    mov r1, #0x100
    str r1, [r7, #V_ZOOM]
    bx lr

@ r1 source, r2 destination, r3 halfwords: an immediate 16-bit DMA channel 3 copy.
dma_copy16:
    mov r0, #IO
    add r0, r0, #0xD4
    str r1, [r0]
    str r2, [r0, #4]
    orr r3, r3, #0x80000000
    str r3, [r0, #8]                    @ count and control in one word store
    bx lr

@ r0 map address, r1 palette bits, r2 text (0-terminated, characters 32-95; a space
@ takes the opaque tile 64). Leaves r2 past the 0.
print_arm:
1:  ldrb r3, [r2], #1
    cmp r3, #0
    bxeq lr
    cmp r3, #' '
    moveq r3, #96
    sub r3, r3, #32
    orr r3, r3, r1
    strh r3, [r0], #2
    b 1b

@ ---- V-Blank handler (ARM, called by the BIOS) -------------------------------------------
@ Acknowledges the request, records it in the BIOS interrupt flags that VBlankIntrWait
@ waits on, and counts the frame.
irq_handler:
    mov r0, #IO
    add r0, r0, #0x200
    ldrh r1, [r0, #2]
    strh r1, [r0, #2]
    ldr r2, =BIOS_IF
    ldrh r3, [r2]
    orr r3, r3, r1
    strh r3, [r2]
    ldr r2, =VARS
    ldr r3, [r2, #V_FRAME]
    add r3, r3, #1
    str r3, [r2, #V_FRAME]
    bx lr

    .pool

@ ---- Frame loop (Thumb) -----------------------------------------------------------------
    .thumb
    .thumb_func
frame_loop:
    swi 5                               @ VBlankIntrWait
    bl copy_oam
    bl animate_palette
    bl turn_background
    bl read_keys
    bl move_sprites
    bl scroll_marquee
    bl print_frame
    b frame_loop

@ The OAM copy to OAM by DMA channel 3, 32-bit units.
    .thumb_func
copy_oam:
    ldr r0, =IO + 0xD4
    ldr r1, =SHADOW_OAM
    str r1, [r0]
    ldr r1, =OAM
    str r1, [r0, #4]
    ldr r1, =0x84000000 | 256
    str r1, [r0, #8]
    bx lr

@ Colours 16-31 (the rotating background) run through a gradient, DMA copying 16 of its
@ 32 entries from a moving start; the title's colour steps along a second gradient.
@ SELECT held stops them.
    .thumb_func
animate_palette:
    ldr r3, =IO + 0x130
    ldrh r3, [r3]
    movs r2, #4
    tst r3, r2
    beq 1f
    ldr r7, =VARS
    ldr r2, [r7, #V_PHASE]
    adds r2, r2, #1
    str r2, [r7, #V_PHASE]
    lsrs r1, r2, #2
    movs r3, #15
    ands r1, r3
    lsls r1, r1, #1
    ldr r0, =gradient
    adds r1, r1, r0
    ldr r0, =IO + 0xD4
    str r1, [r0]
    ldr r1, =PALETTE + 32
    str r1, [r0, #4]
    ldr r1, =0x80000000 | 16
    str r1, [r0, #8]
    lsrs r1, r2, #3
    movs r3, #31
    ands r1, r3
    lsls r1, r1, #1
    ldr r0, =title_colours
    ldrh r1, [r0, r1]
    ldr r0, =PALETTE + 0x82            @ palette 4, colour 1
    strh r1, [r0]
1:  bx lr

@ BG2: texture centre (64, 64) on the screen centre, turned by the angle and scaled by
@ the zoom, BgAffineSet writing straight into the BG2 rotation registers.
    .thumb_func
turn_background:
    push {lr}
    ldr r7, =VARS
    ldr r0, [r7, #V_ANGLE]
    ldr r1, =0x00C0
    adds r0, r0, r1
    str r0, [r7, #V_ANGLE]
    movs r3, #V_BGSRC
    adds r3, r3, r7
    movs r1, #64
    lsls r1, r1, #8
    str r1, [r3]
    str r1, [r3, #4]
    movs r1, #120
    strh r1, [r3, #8]
    movs r1, #80
    strh r1, [r3, #10]
    ldr r1, [r7, #V_ZOOM]
    strh r1, [r3, #12]
    strh r1, [r3, #14]
    strh r0, [r3, #16]
    movs r0, r3
    ldr r1, =IO + 0x20
    movs r2, #1
    swi 0x0E                            @ BgAffineSet
    pop {pc}

@ Arrows move the ball, A and B turn the background further, L and R zoom, START resets.
    .thumb_func
read_keys:
    ldr r7, =VARS
    ldr r3, =IO + 0x130
    ldrh r3, [r3]
    mvns r3, r3                         @ 1 = pressed
    ldr r0, [r7, #V_X]
    ldr r1, [r7, #V_Y]
    lsrs r2, r3, #5                     @ RIGHT
    bcc 1f
    adds r0, r0, #2
1:  lsrs r2, r3, #6                     @ LEFT
    bcc 1f
    subs r0, r0, #2
1:  lsrs r2, r3, #7                     @ UP
    bcc 1f
    subs r1, r1, #2
1:  lsrs r2, r3, #8                     @ DOWN
    bcc 1f
    adds r1, r1, #2
1:  cmp r0, #0                          @ keep the ball on the screen
    bge 1f
    movs r0, #0
1:  cmp r0, #224
    ble 1f
    movs r0, #224
1:  cmp r1, #0
    bge 1f
    movs r1, #0
1:  cmp r1, #144
    ble 1f
    movs r1, #144
1:  str r0, [r7, #V_X]
    str r1, [r7, #V_Y]
    ldr r0, [r7, #V_ANGLE]
    ldr r1, =0x0400
    lsrs r2, r3, #1                     @ A
    bcc 1f
    adds r0, r0, r1
1:  lsrs r2, r3, #2                     @ B
    bcc 1f
    subs r0, r0, r1
    subs r0, r0, r1
1:  str r0, [r7, #V_ANGLE]
    ldr r0, [r7, #V_ZOOM]
    lsrs r2, r3, #9                     @ R: closer
    bcc 1f
    subs r0, r0, #4
1:  lsrs r2, r3, #10                    @ L: further
    bcc 1f
    adds r0, r0, #4
1:  cmp r0, #0x40
    bge 1f
    movs r0, #0x40
1:  ldr r1, =0x300
    cmp r0, r1
    ble 1f
    movs r0, r1
1:  str r0, [r7, #V_ZOOM]
    lsrs r2, r3, #4                     @ START
    bcc 1f
    movs r1, #112
    str r1, [r7, #V_X]
    movs r1, #100
    str r1, [r7, #V_Y]
    movs r1, #1
    lsls r1, r1, #8
    str r1, [r7, #V_ZOOM]
1:  bx lr

@ The ball at its place; the stars on a circle of radius 28 around it, a third of a turn
@ apart, the circle's sine and cosine taken from ObjAffineSet with scale 1.0.
    .thumb_func
move_sprites:
    push {r4-r6, lr}
    ldr r7, =VARS
    ldr r4, =SHADOW_OAM
    ldr r0, [r7, #V_X]
    ldr r1, [r7, #V_Y]
    strb r1, [r4]                       @ ball: y in attribute 0's low byte
    ldrh r2, [r4, #2]
    lsrs r2, r2, #9
    lsls r2, r2, #9
    orrs r2, r0
    strh r2, [r4, #2]
    ldr r0, [r7, #V_SPIN]
    adds r0, r0, #3
    str r0, [r7, #V_SPIN]
    movs r5, #0                         @ star number
1:  ldr r0, [r7, #V_SPIN]
    movs r1, #85
    muls r1, r5
    adds r0, r0, r1
    lsls r0, r0, #8                     @ angle in the high byte
    movs r3, #V_ORBSRC
    adds r3, r3, r7
    movs r1, #1
    lsls r1, r1, #8
    strh r1, [r3]
    strh r1, [r3, #2]
    strh r0, [r3, #4]
    movs r0, r3
    movs r1, #V_ORBDST
    adds r1, r1, r7
    movs r2, #1
    movs r3, #2
    swi 0x0F                            @ ObjAffineSet: cos, -sin, sin, cos
    movs r3, #V_ORBDST
    adds r3, r3, r7
    movs r0, #0
    ldrsh r6, [r3, r0]                  @ cos (8.8)
    movs r0, #4
    ldrsh r3, [r3, r0]                  @ sin
    movs r0, #28
    muls r6, r0
    asrs r6, r6, #8
    muls r3, r0
    asrs r3, r3, #8
    ldr r0, [r7, #V_X]
    adds r0, r0, r6
    ldr r1, =0x1FF
    ands r0, r1
    ldr r1, [r7, #V_Y]
    adds r1, r1, r3
    movs r2, #0xFF
    ands r1, r2
    lsls r2, r5, #3
    adds r2, r2, r4
    adds r2, #8                         @ star's OAM entry
    strb r1, [r2]
    ldrh r1, [r2, #2]
    lsrs r1, r1, #9
    lsls r1, r1, #9
    orrs r1, r0
    strh r1, [r2, #2]
    adds r5, r5, #1
    cmp r5, #3
    blt 1b
    pop {r4-r6}
    pop {r0}
    bx r0

@ The marquee runs left one pixel a frame; it bobs up and down by the frame count.
    .thumb_func
scroll_marquee:
    ldr r7, =VARS
    ldr r0, [r7, #V_FRAME]
    ldr r1, =IO + 0x14
    strh r0, [r1]
    lsrs r0, r0, #2
    movs r2, #15
    ands r0, r2
    cmp r0, #8
    blt 1f
    movs r2, #16
    subs r0, r2, r0
1:  strh r0, [r1, #2]
    bx lr

@ "FRAME nnnnn": the frame count in decimal, digit by digit with the BIOS's Div call.
    .thumb_func
print_frame:
    push {r4-r5, lr}
    ldr r7, =VARS
    ldr r0, [r7, #V_FRAME]
    ldr r4, =BG0_MAP + (16 * 32 + 24) * 2    @ the last digit
    movs r5, #5
1:  movs r1, #10
    swi 6                               @ Div: r0 quotient, r1 remainder
    adds r1, r1, #16                    @ '0' is tile 16
    strh r1, [r4]
    subs r4, r4, #2
    subs r5, r5, #1
    bne 1b
    pop {r4-r5}
    pop {r0}
    bx r0

    .pool

@ ---- Data ---------------------------------------------------------------------------------
    .align 2
zero_word:
    .word 0
hidden_sprite:
    .word 0x00000200                    @ attribute 0: not shown
panel_tile:
    .hword 64                           @ the opaque space, palette 0

@ Background colours: 0 backdrop; palette 0 white text with its shadow; 16-31 the
@ gradient (animated); 32-34 the rotating background's blocks; palette 3 yellow marquee;
@ palette 4 the title (animated).
bg_palette:
    .hword 0x2C00, 0x7FFF, 0x0842, 0x2846, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
    .hword 0x7C00, 0x7C40, 0x7C80, 0x7CC0, 0x7D00, 0x7D40, 0x7D80, 0x7DC0
    .hword 0x7E00, 0x7E40, 0x7E80, 0x7EC0, 0x7F00, 0x7F40, 0x7F80, 0x7FC0
    .hword 0x1084, 0x3DEF, 0x029F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
    .hword 0, 0x03FF, 0x0842, 0x0C0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
    .hword 0, 0x7FFF, 0x0842, 0x2846, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
bg_palette_end:

obj_palette:
    .hword 0, 0x081F, 0x03FF, 0x0010, 0x6F7B, 0x01DF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
obj_palette_end:

@ 32 colours around the colour wheel, so that any 16 in a row can be copied at once.
gradient:
    .hword 0x001F, 0x00DF, 0x019F, 0x025F, 0x031F, 0x03FF, 0x03F8, 0x03F0
    .hword 0x03E8, 0x03E0, 0x0EE0, 0x1DE0, 0x2CE0, 0x3BE0, 0x7FE0, 0x7EE0
    .hword 0x7DE0, 0x7CE0, 0x7C06, 0x7C0C, 0x7C12, 0x7C18, 0x7C1F, 0x641F
    .hword 0x4C1F, 0x341F, 0x1C1F, 0x041F, 0x001F, 0x003F, 0x005F, 0x009F
title_colours:
    .hword 0x7FFF, 0x7BFF, 0x77FF, 0x73FF, 0x6FFF, 0x6BFF, 0x67FF, 0x63FF
    .hword 0x5FFF, 0x5BFF, 0x57FF, 0x53FF, 0x4FFF, 0x4BFF, 0x47FF, 0x43FF
    .hword 0x43FF, 0x47FF, 0x4BFF, 0x4FFF, 0x53FF, 0x57FF, 0x5BFF, 0x5FFF
    .hword 0x63FF, 0x67FF, 0x6BFF, 0x6FFF, 0x73FF, 0x77FF, 0x7BFF, 0x7FFF

@ Texts: map offset (from video RAM), palette bits, the text, aligned to 4.
    .macro text offset, palette, string
    .hword \offset, \palette
    .asciz "\string"
    .align 2
    .endm
texts:
    text 0xE000 + (1 * 32 + 3) * 2, 0x4000, "VARNEL  OPEN BIOS DEMO"
    text 0xE000 + (3 * 32 + 1) * 2, 0x0000, "ARROWS MOVE THE BALL"
    text 0xE000 + (4 * 32 + 1) * 2, 0x0000, "A/B TURN L/R ZOOM START RESET"
    text 0xE000 + (16 * 32 + 14) * 2, 0x0000, "FRAME"
    text 0xE000 + (18 * 32 + 1) * 2, 0x0000, "KEYS: A=F B=D L=E R=R"
    text 0xE000 + (19 * 32 + 1) * 2, 0x0000, "START=A SELECT=S ARROWS"
    text 0xE800 + (9 * 32) * 2, 0x3000, "* VARNEL RUNS REAL PROGRAMS *   "
    text 0xE800 + (11 * 32) * 2, 0x3000, "OPEN BIOS  LZ77  DMA  AFFINE    "
    .hword 0

    .include "assets.inc"
