@ load-address 0x00000000
@ Varnel's open BIOS: the exception vectors, the interrupt dispatch through the handler
@ address at 0x03007FFC and the software-interrupt functions that homebrew calls.
@
@ Register conventions follow the handheld's BIOS: arguments in r0-r3, results in r0 (and
@ r1, r3 for the divisions); r0-r3 and r12 may change, every other register is kept.
@ The functions run in System mode on the caller's stack with the caller's interrupt
@ mask, so interrupts stay live during long copies and the waits.
@
@ Only aligned loads and stores are used, and no instruction that the emulator leaves out
@ (SWP, LDM/STM with ^, MSR immediate to change the mode).
    .syntax unified
    .arm
    .global _start

    .equ IO_BASE, 0x04000000
    .equ SWI_COUNT, 0x19

_start:
    b reset_vector              @ 0x00 reset, or a jump to 0
    b undefined_vector          @ 0x04 undefined instruction
    b swi_vector                @ 0x08 software interrupt
    b abort_vector              @ 0x0C prefetch abort
    b abort_vector              @ 0x10 data abort
    b abort_vector              @ 0x14 reserved
    b irq_vector                @ 0x18 interrupt request
    b abort_vector              @ 0x1C fast interrupt request

undefined_vector:
    movs pc, lr                 @ skip the instruction
abort_vector:
    subs pc, lr, #4

@ ---- Interrupts ---------------------------------------------------------------------
@ Saves what a handler compiled for the usual calling convention may change, calls the
@ handler stored at 0x03007FFC (read through its mirror at 0x03FFFFFC) so that it returns
@ here, and resumes the interrupted code. BX lets the handler be ARM or Thumb code; an
@ address of 0 calls nothing.
irq_vector:
    stmfd sp!, {r0-r3, r12, lr}
    mov r0, #IO_BASE
    ldr r0, [r0, #-4]
    cmp r0, #0
    movne lr, pc                @ returns to the ldmfd
    bxne r0
    ldmfd sp!, {r0-r3, r12, lr}
    subs pc, lr, #4

@ ---- Software interrupts -------------------------------------------------------------
@ The function number is the comment field of the calling SWI: the low byte of a Thumb
@ SWI; bits 16-23 of an ARM SWI (SWI 0x060000), or its low byte when those bits are 0
@ (SWI 6). Unknown numbers return at once.
swi_vector:
    stmfd sp!, {r11, r12, lr}
    mrs r11, spsr
    tst r11, #0x20
    ldrhne r12, [lr, #-2]       @ Thumb
    andne r12, r12, #0xFF
    bne 1f
    ldr r12, [lr, #-4]          @ ARM
    tst r12, #0x00FF0000
    andeq r12, r12, #0xFF
    movne r12, r12, lsr #16
    andne r12, r12, #0xFF
1:  cmp r12, #SWI_COUNT
    bhs swi_leave
    adr lr, swi_table
    ldr r12, [lr, r12, lsl #2]
    stmfd sp!, {r11}            @ the caller's CPSR
    and r11, r11, #0x80         @ System mode, ARM, the caller's interrupt mask
    orr r11, r11, #0x1F
    msr cpsr, r11
    stmfd sp!, {lr}             @ the caller's System/User lr
    mov lr, pc
    bx r12
    ldmfd sp!, {lr}
    mov r12, #0xD3              @ back to Supervisor mode, interrupts masked
    msr cpsr, r12
    ldmfd sp!, {r11}
    msr spsr, r11
swi_leave:
    ldmfd sp!, {r11, r12, lr}
    movs pc, lr

swi_table:
    .word swi_soft_reset        @ 0x00
    .word swi_register_ram_reset @ 0x01
    .word swi_halt              @ 0x02
    .word swi_stop              @ 0x03
    .word swi_intr_wait         @ 0x04
    .word swi_vblank_intr_wait  @ 0x05
    .word swi_div               @ 0x06
    .word swi_div_arm           @ 0x07
    .word swi_sqrt              @ 0x08
    .word swi_arctan            @ 0x09
    .word swi_arctan2           @ 0x0A
    .word swi_cpu_set           @ 0x0B
    .word swi_cpu_fast_set      @ 0x0C
    .word swi_bios_checksum     @ 0x0D
    .word swi_bg_affine_set     @ 0x0E
    .word swi_obj_affine_set    @ 0x0F
    .word swi_bit_unpack        @ 0x10
    .word swi_lz77_wram         @ 0x11
    .word swi_lz77_vram         @ 0x12
    .word swi_huff              @ 0x13
    .word swi_rl_wram           @ 0x14
    .word swi_rl_vram           @ 0x15
    .word swi_diff8_wram        @ 0x16
    .word swi_diff8_vram        @ 0x17
    .word swi_diff16            @ 0x18

swi_return:
    bx lr

@ Halt (0x02) waits for an enabled interrupt, Stop (0x03) for a key interrupt: both write
@ HALTCNT and return once the processor runs again. Every register is kept.
swi_halt:
    mov r12, #0
    b 1f
swi_stop:
    mov r12, #0x80
1:  stmfd sp!, {r0}
    mov r0, #IO_BASE
    add r0, r0, #0x300
    strb r12, [r0, #1]          @ HALTCNT
    ldmfd sp!, {r0}
    bx lr

@ GetBiosChecksum (0x0D): r0 = the checksum the handheld's BIOS reports, so that programs
@ that test for it find what they expect.
swi_bios_checksum:
    ldr r0, =0xBAAE187F
    bx lr

@ ---- Reset ---------------------------------------------------------------------------
@ A jump to 0 boots the cartridge. SoftReset (0x00) reads the return flag at 0x03007FFA
@ first: 0 starts the cartridge at 0x08000000, anything else work RAM at 0x02000000.
@ Both clear the top 512 bytes of internal work RAM, set the stacks of the Supervisor,
@ IRQ and System modes and start in System mode with all other registers 0.
reset_vector:
    mov r0, #0
    b boot
swi_soft_reset:
    mov r0, #IO_BASE
    ldrb r0, [r0, #-6]
boot:
    mov r1, #0xD3               @ Supervisor, interrupts masked
    msr cpsr, r1
    ldr r2, =0x03007E00
    mov r3, #0
    mov r4, #0x200
1:  str r3, [r2], #4
    subs r4, r4, #4
    bne 1b
    ldr sp, =0x03007FE0
    mov lr, #0
    msr spsr, lr
    mov r1, #0xD2               @ IRQ
    msr cpsr, r1
    ldr sp, =0x03007FA0
    mov lr, #0
    msr spsr, lr
    mov r1, #0x1F               @ System, interrupts enabled
    msr cpsr, r1
    ldr sp, =0x03007F00
    cmp r0, #0
    moveq lr, #0x08000000
    movne lr, #0x02000000
    mov r0, #0
    mov r1, #0
    mov r2, #0
    mov r3, #0
    mov r4, #0
    mov r5, #0
    mov r6, #0
    mov r7, #0
    mov r8, #0
    mov r9, #0
    mov r10, #0
    mov r11, #0
    mov r12, #0
    bx lr

@ ---- RegisterRamReset (0x01) ------------------------------------------------------------
@ r0 bits: 0 external work RAM, 1 internal work RAM but its top 512 bytes, 2 palette,
@ 3 video RAM, 4 OAM, 5 serial registers, 6 sound registers, 7 the other registers.
@ The display is always left in forced blank. Registers are cleared with byte stores,
@ which change the stored values without acknowledging or starting anything; KEYINPUT
@ and the display status are left alone, the rotation scales are set to 1.0.
swi_register_ram_reset:
    stmfd sp!, {r4-r10, lr}
    mov r12, r0
    mov r3, #IO_BASE
    mov r2, #0x80
    strh r2, [r3]               @ DISPCNT: forced blank
    tst r12, #0x01
    movne r0, #0x02000000
    movne r1, #0x40000
    blne zero_words
    tst r12, #0x02
    movne r0, #0x03000000
    movne r1, #0x7E00
    blne zero_words
    tst r12, #0x04
    movne r0, #0x05000000
    movne r1, #0x400
    blne zero_words
    tst r12, #0x08
    movne r0, #0x06000000
    movne r1, #0x18000
    blne zero_words
    tst r12, #0x10
    movne r0, #0x07000000
    movne r1, #0x400
    blne zero_words
    tst r12, #0x20
    beq 1f
    ldr r0, =IO_BASE + 0x120
    mov r1, #0x10
    bl zero_bytes
    ldr r0, =IO_BASE + 0x134
    mov r1, #0x2C
    bl zero_bytes
1:  tst r12, #0x40
    beq 2f
    ldr r0, =IO_BASE + 0x060
    mov r1, #0x50
    bl zero_bytes
2:  tst r12, #0x80
    beq 3f
    ldr r0, =IO_BASE + 0x008
    mov r1, #0x58               @ background, rotation, window, mosaic, blending
    bl zero_bytes
    ldr r0, =IO_BASE + 0x0B0
    mov r1, #0x30               @ DMA
    bl zero_bytes
    ldr r0, =IO_BASE + 0x100
    mov r1, #0x10               @ timers
    bl zero_bytes
    ldr r0, =IO_BASE + 0x132
    mov r1, #2                  @ KEYCNT
    bl zero_bytes
    ldr r0, =IO_BASE + 0x200
    mov r1, #0x0C               @ IE, IF, WAITCNT, IME
    bl zero_bytes
    mov r3, #IO_BASE
    mov r2, #0x100
    strh r2, [r3, #0x20]        @ BG2PA
    strh r2, [r3, #0x26]        @ BG2PD
    strh r2, [r3, #0x30]        @ BG3PA
    strh r2, [r3, #0x36]        @ BG3PD
3:  ldmfd sp!, {r4-r10, lr}
    bx lr

@ r0 address (word aligned), r1 byte count (a multiple of 32). Changes r0-r2, r4-r10.
zero_words:
    mov r4, #0
    mov r5, #0
    mov r6, #0
    mov r7, #0
    mov r8, #0
    mov r9, #0
    mov r10, #0
    mov r2, #0
1:  stmia r0!, {r2, r4-r10}
    subs r1, r1, #32
    bhi 1b
    bx lr

@ r0 address, r1 byte count (not 0). Changes r0, r1, r2.
zero_bytes:
    mov r2, #0
1:  strb r2, [r0], #1
    subs r1, r1, #1
    bne 1b
    bx lr

@ ---- IntrWait (0x04), VBlankIntrWait (0x05) ------------------------------------------
@ r0 = 1 discards the requested flags already set, r1 = the flags to wait for in the
@ BIOS interrupt flags at 0x03007FF8, which interrupt handlers set. Waits with interrupts
@ enabled, returns with IME set, and clears the flags it waited for. A request that was
@ already pending is taken when IME is written, so the loop writes it on every round.
swi_vblank_intr_wait:
    mov r0, #1
    mov r1, #1
swi_intr_wait:
    stmfd sp!, {r2, r3}
    mov r3, #IO_BASE
    add r2, r3, #0x200
    mov r12, #0x9F              @ System, interrupts masked while the flags change
    msr cpsr, r12
    cmp r0, #0
    ldrhne r12, [r3, #-8]
    bicne r12, r12, r1
    strhne r12, [r3, #-8]
    mov r12, #0x1F              @ interrupts on
    msr cpsr, r12
@ Every round writes IME, so that a request already pending is taken there, tests the
@ flags and, while none is set, halts until an enabled interrupt is pending; that
@ interrupt is taken as soon as the processor runs again. (A machine without HALTCNT
@ ignores the halt and polls; the round then leaves every register and byte as it found
@ them.)
1:  mov r12, #1
    strh r12, [r2, #8]          @ IME on
    ldrh r12, [r3, #-8]
    tst r12, r1
    moveq r12, #0
    strbeq r12, [r2, #0x101]    @ HALTCNT: halt
    beq 1b
    mov r12, #0x9F
    msr cpsr, r12
    ldrh r12, [r3, #-8]
    bic r12, r12, r1
    strh r12, [r3, #-8]
    ldmfd sp!, {r2, r3}
    bx lr

@ ---- Div (0x06), DivArm (0x07) ---------------------------------------------------------
@ Div: r0 numerator, r1 denominator; DivArm takes them the other way round. Signed
@ division rounding toward zero: r0 quotient, r1 remainder (the numerator's sign),
@ r3 = |quotient|. Division by zero does not hang: as on the handheld it gives r0 = 1
@ (numerator >= 0) or -1 (numerator < 0), r1 = the numerator, r3 = 1.
swi_div_arm:
    mov r12, r0
    mov r0, r1
    mov r1, r12
swi_div:
    cmp r1, #0
    bne 1f
    mov r1, r0
    movs r0, r0
    movge r0, #1
    mvnlt r0, #0
    mov r3, #1
    bx lr
1:  stmfd sp!, {r2, r4, lr}
    eor r4, r0, r1
    and r4, r4, #0x80000000     @ bit 31: the quotient is negative
    cmp r0, #0
    orrlt r4, r4, #1            @ bit 0: the remainder is negative
    rsblt r0, r0, #0
    cmp r1, #0
    rsblt r1, r1, #0
    bl udiv32
    tst r4, #0x80000000
    rsbne r0, r0, #0
    tst r4, #1
    rsbne r1, r1, #0
    movs r3, r0
    rsbmi r3, r3, #0
    ldmfd sp!, {r2, r4, lr}
    bx lr

@ Unsigned division: r0 / r1 -> r0 quotient, r1 remainder; changes r2, r3.
@ A zero divisor gives the quotient 0xFFFFFFFF and the dividend as remainder.
udiv32:
    cmp r1, #0
    moveq r1, r0
    mvneq r0, #0
    bxeq lr
    mov r2, r1
    mov r1, r0
    mov r0, #0
    mov r3, #1
1:  cmp r2, #0x80000000
    cmpcc r2, r1
    movcc r2, r2, lsl #1
    movcc r3, r3, lsl #1
    bcc 1b
2:  cmp r1, r2
    subcs r1, r1, r2
    orrcs r0, r0, r3
    movs r3, r3, lsr #1
    movne r2, r2, lsr #1
    bne 2b
    bx lr

@ ---- Sqrt (0x08) -------------------------------------------------------------------------
@ r0 unsigned -> r0 = floor(sqrt(r0)). Changes r1-r3.
swi_sqrt:
    mov r1, #0
    mov r2, #0x40000000
1:  add r3, r1, r2
    cmp r0, r3
    subcs r0, r0, r3
    mov r1, r1, lsr #1
    addcs r1, r1, r2
    movs r2, r2, lsr #2
    bne 1b
    mov r0, r1
    bx lr

@ ---- ArcTan (0x09), ArcTan2 (0x0A) -------------------------------------------------------
@ Angles: 0x10000 is a full turn. ArcTan: r0 = tangent, signed with 14 fraction bits ->
@ r0 = angle from -0x4000 to 0x4000. ArcTan2: r0 = x, r1 = y (signed, any scale) ->
@ r0 = angle of (x, y) from 0 to 0xFFFF, 0 along +x, 0x4000 along +y; (0, 0) gives 0.
swi_arctan:
    stmfd sp!, {r4, lr}
    movs r4, r0
    rsbmi r0, r0, #0
    cmp r0, #0x4000
    bls 1f
    mov r1, r0                  @ beyond 45 degrees: 90 degrees - atan(1 / t)
    mov r0, #0x10000000
    bl udiv32
    bl atan_core
    rsb r0, r0, #0x4000
    b 2f
1:  bl atan_core
2:  cmp r4, #0
    rsblt r0, r0, #0
    ldmfd sp!, {r4, lr}
    bx lr

swi_arctan2:
    stmfd sp!, {r4-r7, lr}
    mov r4, r0                  @ x
    mov r5, r1                  @ y
    movs r6, r0
    rsbmi r6, r6, #0            @ |x|
    movs r7, r1
    rsbmi r7, r7, #0            @ |y|
    orrs r0, r6, r7
    beq 9f
1:  cmp r6, #0x10000            @ scale both down so that the ratio fits 14 fraction bits
    cmpcc r7, #0x10000
    movcs r6, r6, lsr #1
    movcs r7, r7, lsr #1
    bcs 1b
    cmp r7, r6
    bhi 2f
    mov r0, r7, lsl #14         @ |y| <= |x|: atan(|y| / |x|)
    mov r1, r6
    bl udiv32
    bl atan_core
    b 3f
2:  mov r0, r6, lsl #14         @ |y| > |x|: 90 degrees - atan(|x| / |y|)
    mov r1, r7
    bl udiv32
    bl atan_core
    rsb r0, r0, #0x4000
3:  cmp r4, #0
    rsblt r0, r0, #0x8000       @ left half
    cmp r5, #0
    rsblt r0, r0, #0x10000      @ lower half
    bic r0, r0, #0x00FF0000
    bic r0, r0, #0xFF000000
9:  ldmfd sp!, {r4-r7, lr}
    bx lr

@ r0 = t from 0 to 0x4000 (tangent with 14 fraction bits) -> r0 = atan(t), 0x4000 being
@ 90 degrees: t times a polynomial of degree 5 in t * t, in fixed point (within 2 units
@ of the exact angle). Changes r1-r3, r12.
atan_core:
    stmfd sp!, {r4}
    mul r1, r0, r0
    mov r1, r1, asr #14         @ u = t * t
    adr r12, atan_coefficients
    ldr r2, [r12], #4
    mov r3, #5
1:  mul r4, r1, r2
    ldr r2, [r12], #4
    add r2, r2, r4, asr #14
    subs r3, r3, #1
    bne 1b
    mul r1, r0, r2
    add r1, r1, #0x8000
    mov r0, r1, asr #16
    ldmfd sp!, {r4}
    bx lr
atan_coefficients:              @ highest power first, 2 fraction bits
    .word -601, 2487, -5129, 8185, -13895, 41721

@ ---- CpuSet (0x0B), CpuFastSet (0x0C) ---------------------------------------------------
@ r0 source, r1 destination, r2: bits 0-20 the number of units, bit 24 fill with the
@ first source unit instead of copying, bit 26 32-bit units (CpuSet; else 16-bit).
@ Addresses are aligned down to the unit. CpuFastSet always moves words, eight at a time:
@ the count is rounded up to a multiple of 8.
swi_cpu_set:
    mov r12, r2, lsl #11
    movs r12, r12, lsr #11
    bxeq lr
    tst r2, #0x04000000
    beq 5f
    bic r0, r0, #3
    bic r1, r1, #3
    tst r2, #0x01000000
    beq 2f
    ldr r3, [r0]
1:  str r3, [r1], #4
    subs r12, r12, #1
    bne 1b
    bx lr
2:  ldr r3, [r0], #4
    str r3, [r1], #4
    subs r12, r12, #1
    bne 2b
    bx lr
5:  bic r0, r0, #1
    bic r1, r1, #1
    tst r2, #0x01000000
    beq 7f
    ldrh r3, [r0]
6:  strh r3, [r1], #2
    subs r12, r12, #1
    bne 6b
    bx lr
7:  ldrh r3, [r0], #2
    strh r3, [r1], #2
    subs r12, r12, #1
    bne 7b
    bx lr

swi_cpu_fast_set:
    stmfd sp!, {r4-r10}
    mov r12, r2, lsl #11
    mov r12, r12, lsr #11
    add r12, r12, #7
    movs r12, r12, lsr #3
    beq 9f
    bic r0, r0, #3
    bic r1, r1, #3
    tst r2, #0x01000000
    beq 2f
    ldr r3, [r0]
    mov r4, r3
    mov r5, r3
    mov r6, r3
    mov r7, r3
    mov r8, r3
    mov r9, r3
    mov r10, r3
1:  stmia r1!, {r3-r10}
    subs r12, r12, #1
    bne 1b
    b 9f
2:  ldmia r0!, {r3-r10}
    stmia r1!, {r3-r10}
    subs r12, r12, #1
    bne 2b
9:  ldmfd sp!, {r4-r10}
    bx lr

@ ---- BgAffineSet (0x0E), ObjAffineSet (0x0F) -------------------------------------------
@ Angles use their high byte: 256 steps per turn. Scales are 8.8 fixed point; the
@ results are PA = sx cos, PB = -(sx sin), PC = sy sin, PD = sy cos (8.8).
@
@ BgAffineSet: r0 source, r1 destination, r2 count. Source entries of 20 bytes: s32
@ texture x and y of the rotation centre (8 fraction bits), s16 screen x and y of the
@ centre, s16 scale x and y, u16 angle, 2 unused. Destination entries of 16 bytes: PA,
@ PB, PC, PD (s16), then the reference point X = tx - (PA sx' + PB sy') and Y = ty -
@ (PC sx' + PD sy') (s32, 8 fraction bits), sx' and sy' being the screen centre.
swi_bg_affine_set:
    stmfd sp!, {r4-r11}
    ldr r12, =sine_table
    cmp r2, #0
    beq 9f
1:  ldrh r6, [r0, #16]
    mov r6, r6, lsr #8
    mov r7, r6, lsl #1
    ldrsh r7, [r12, r7]         @ sin
    add r6, r6, #64
    and r6, r6, #0xFF
    mov r6, r6, lsl #1
    ldrsh r6, [r12, r6]         @ cos
    ldrsh r4, [r0, #12]
    ldrsh r5, [r0, #14]
    mul r8, r4, r6
    mov r8, r8, asr #14         @ PA
    mul r9, r4, r7
    mov r9, r9, asr #14
    rsb r9, r9, #0              @ PB
    mul r10, r5, r7
    mov r10, r10, asr #14       @ PC
    mul r11, r5, r6
    mov r11, r11, asr #14       @ PD
    strh r8, [r1]
    strh r9, [r1, #2]
    strh r10, [r1, #4]
    strh r11, [r1, #6]
    ldrsh r4, [r0, #8]
    ldrsh r5, [r0, #10]
    ldr r6, [r0]
    mul r7, r8, r4
    sub r6, r6, r7
    mul r7, r9, r5
    sub r6, r6, r7
    str r6, [r1, #8]
    ldr r6, [r0, #4]
    mul r7, r10, r4
    sub r6, r6, r7
    mul r7, r11, r5
    sub r6, r6, r7
    str r6, [r1, #12]
    add r0, r0, #20
    add r1, r1, #16
    subs r2, r2, #1
    bne 1b
9:  ldmfd sp!, {r4-r11}
    bx lr

@ ObjAffineSet: r0 source, r1 destination, r2 count, r3 byte distance between the four
@ results of one entry (2 for a packed table, 8 for OAM). Source entries of 8 bytes: s16
@ scale x and y, u16 angle, 2 unused.
swi_obj_affine_set:
    stmfd sp!, {r4-r9}
    ldr r12, =sine_table
    cmp r2, #0
    beq 9f
1:  ldrsh r4, [r0]
    ldrsh r5, [r0, #2]
    ldrh r6, [r0, #4]
    add r0, r0, #8
    mov r6, r6, lsr #8
    mov r7, r6, lsl #1
    ldrsh r7, [r12, r7]         @ sin
    add r6, r6, #64
    and r6, r6, #0xFF
    mov r6, r6, lsl #1
    ldrsh r6, [r12, r6]         @ cos
    mul r8, r4, r6
    mov r8, r8, asr #14
    strh r8, [r1]               @ PA
    mul r8, r4, r7
    mov r8, r8, asr #14
    rsb r8, r8, #0
    strh r8, [r1, r3]           @ PB
    add r9, r1, r3, lsl #1
    mul r8, r5, r7
    mov r8, r8, asr #14
    strh r8, [r9]               @ PC
    mul r8, r5, r6
    mov r8, r8, asr #14
    strh r8, [r9, r3]           @ PD
    add r1, r9, r3, lsl #1
    subs r2, r2, #1
    bne 1b
9:  ldmfd sp!, {r4-r9}
    bx lr

@ ---- BitUnPack (0x10) ---------------------------------------------------------------------
@ r0 source, r1 destination (word aligned), r2 parameters: u16 source length in bytes,
@ u8 source unit width (1, 2, 4 or 8 bits), u8 destination unit width (1, 2, 4, 8, 16 or
@ 32), u32 value added to every non-zero unit (bits 0-30; bit 31 set: to zero units too).
@ Units are taken from the low bits up, each result is cut to the destination width, and
@ the destination is written in words, a last partial word included. Other widths do
@ nothing.
swi_bit_unpack:
    stmfd sp!, {r4-r11, lr}
    ldrb r3, [r2]
    ldrb r4, [r2, #1]
    orr r3, r3, r4, lsl #8      @ source length
    ldrb r4, [r2, #2]           @ source width
    ldrb r5, [r2, #3]           @ destination width
    ldrb r6, [r2, #4]
    ldrb r7, [r2, #5]
    orr r6, r6, r7, lsl #8
    ldrb r7, [r2, #6]
    orr r6, r6, r7, lsl #16
    ldrb r7, [r2, #7]
    orr r6, r6, r7, lsl #24
    and lr, r6, #0x80000000     @ add to zero units too
    bic r6, r6, #0x80000000     @ the value added
    cmp r4, #0
    beq 9f
    cmp r4, #8
    bhi 9f
    sub r7, r4, #1
    tst r4, r7
    bne 9f
    cmp r5, #0
    beq 9f
    cmp r5, #32
    bhi 9f
    sub r7, r5, #1
    tst r5, r7
    bne 9f
    cmp r3, #0
    beq 9f
    bic r1, r1, #3
    mov r7, #1
    mov r7, r7, lsl r4
    sub r7, r7, #1              @ source mask
    mvn r8, #0
    rsb r9, r5, #32
    mov r8, r8, lsr r9          @ destination mask
    mov r10, #0                 @ word being filled
    mov r11, #0                 @ its next bit
1:  ldrb r9, [r0], #1
    mov r2, #0                  @ bit within the source byte
2:  mov r12, r9, lsr r2
    and r12, r12, r7
    cmp r12, #0
    cmpeq lr, #0
    addne r12, r12, r6
    and r12, r12, r8
    orr r10, r10, r12, lsl r11
    add r11, r11, r5
    cmp r11, #32
    bne 3f
    str r10, [r1], #4
    mov r10, #0
    mov r11, #0
3:  add r2, r2, r4
    cmp r2, #8
    blo 2b
    subs r3, r3, #1
    bne 1b
    cmp r11, #0
    strne r10, [r1]
9:  ldmfd sp!, {r4-r11, lr}
    bx lr

@ ---- Decompression ------------------------------------------------------------------------
@ Every stream starts with a 32-bit header whose bits 8-31 give the size of the output in
@ bytes. The Wram functions write bytes; the Vram functions write aligned halfwords (video
@ memory takes no byte stores), the last odd byte merged with the byte after it. Source
@ bytes are read one at a time, so streams need no alignment.
@
@ Shared registers: r0 source, r1 next destination byte, r2 bytes still to write, r10 the
@ byte waiting for its halfword, r11 0 for bytes, 1 for halfwords.

@ r0 source -> r3 header, r2 output size, r0 past the header. Changes r12.
read_header:
    ldrb r3, [r0], #1
    ldrb r12, [r0], #1
    orr r3, r3, r12, lsl #8
    ldrb r12, [r0], #1
    orr r3, r3, r12, lsl #16
    ldrb r12, [r0], #1
    orr r3, r3, r12, lsl #24
    mov r2, r3, lsr #8
    bx lr

@ Writes the byte in r7 (kept) at r1 and advances r1.
emit:
    cmp r11, #0
    strbeq r7, [r1], #1
    bxeq lr
    tst r1, #1
    orrne r10, r10, r7, lsl #8
    strhne r10, [r1, #-1]
    andeq r10, r7, #0xFF
    add r1, r1, #1
    bx lr

@ Writes a byte still waiting for its halfword, keeping the byte after it. Changes r7.
flush:
    cmp r11, #0
    bxeq lr
    tst r1, #1
    bxeq lr
    ldrb r7, [r1]
    orr r10, r10, r7, lsl #8
    strh r10, [r1, #-1]
    bx lr

@ LZ77UnCompWram (0x11), LZ77UnCompVram (0x12): r0 source, r1 destination. After the
@ header, blocks of a flag byte and eight items, the first one in flag bit 7: a clear bit
@ is one literal byte, a set bit two bytes: length - 3 in the high 4 bits, distance - 1 in
@ the low 12 bits (high part first); the bytes are copied from that far back. The Vram
@ function reads the copied bytes from the destination as the handheld's BIOS does: a
@ copy from distance 1 into the high byte of a halfword reads the low byte before its
@ halfword is written, that is what the destination held before.
swi_lz77_wram:
    stmfd sp!, {r4-r11, lr}
    mov r11, #0
    b lz77
swi_lz77_vram:
    stmfd sp!, {r4-r11, lr}
    mov r11, #1
lz77:
    bl read_header
    cmp r2, #0
    beq 9f
1:  ldrb r4, [r0], #1           @ flags
    mov r5, #8
2:  tst r4, #0x80
    bne 3f
    ldrb r7, [r0], #1           @ literal
    bl emit
    subs r2, r2, #1
    beq 8f
    b 5f
3:  ldrb r6, [r0], #1           @ reference
    ldrb r8, [r0], #1
    mov r9, r6, lsr #4
    add r9, r9, #3              @ length
    and r6, r6, #0x0F
    orr r6, r8, r6, lsl #8
    add r6, r6, #1              @ distance
4:  sub r8, r1, r6
    ldrb r7, [r8]
    bl emit
    subs r2, r2, #1
    beq 8f
    subs r9, r9, #1
    bne 4b
5:  mov r4, r4, lsl #1
    subs r5, r5, #1
    bne 2b
    b 1b
8:  bl flush
9:  ldmfd sp!, {r4-r11, lr}
    bx lr

@ RLUnCompWram (0x14), RLUnCompVram (0x15): r0 source, r1 destination. After the header,
@ runs: a flag byte with bit 7 clear is followed by (bits 0-6) + 1 literal bytes; with
@ bit 7 set by one byte repeated (bits 0-6) + 3 times.
swi_rl_wram:
    stmfd sp!, {r4-r11, lr}
    mov r11, #0
    b rl
swi_rl_vram:
    stmfd sp!, {r4-r11, lr}
    mov r11, #1
rl:
    bl read_header
    cmp r2, #0
    beq 9f
1:  ldrb r4, [r0], #1
    and r5, r4, #0x7F
    tst r4, #0x80
    bne 3f
    add r5, r5, #1
2:  ldrb r7, [r0], #1
    bl emit
    subs r2, r2, #1
    beq 8f
    subs r5, r5, #1
    bne 2b
    b 1b
3:  add r5, r5, #3
    ldrb r7, [r0], #1
4:  bl emit
    subs r2, r2, #1
    beq 8f
    subs r5, r5, #1
    bne 4b
    b 1b
8:  bl flush
9:  ldmfd sp!, {r4-r11, lr}
    bx lr

@ Diff8bitUnFilterWram (0x16), Diff8bitUnFilterVram (0x17): r0 source, r1 destination.
@ Each output byte is the previous one plus the next source byte (the first is taken as it
@ is).
swi_diff8_wram:
    stmfd sp!, {r4-r11, lr}
    mov r11, #0
    b diff8
swi_diff8_vram:
    stmfd sp!, {r4-r11, lr}
    mov r11, #1
diff8:
    bl read_header
    cmp r2, #0
    beq 9f
    mov r7, #0
1:  ldrb r4, [r0], #1
    add r7, r7, r4
    and r7, r7, #0xFF
    bl emit
    subs r2, r2, #1
    bne 1b
    bl flush
9:  ldmfd sp!, {r4-r11, lr}
    bx lr

@ Diff16bitUnFilter (0x18): the same on halfwords; size / 2 halfwords are written.
swi_diff16:
    stmfd sp!, {r4-r11, lr}
    bl read_header
    movs r2, r2, lsr #1
    beq 9f
    bic r1, r1, #1
    mov r7, #0
1:  ldrb r4, [r0], #1
    ldrb r5, [r0], #1
    orr r4, r4, r5, lsl #8
    add r7, r7, r4
    strh r7, [r1], #2
    subs r2, r2, #1
    bne 1b
9:  ldmfd sp!, {r4-r11, lr}
    bx lr

@ HuffUnComp (0x13): r0 source, r1 destination (word aligned). Header bits 0-3: bits per
@ unit (1, 2, 4 or 8). Then the tree: a byte holding (tree bytes / 2) - 1, the root node,
@ the other nodes; then the code as 32-bit little-endian words read from bit 31 down.
@ A node's bits 0-5 give the offset of its two children: they sit at (node address with
@ bit 0 clear) + offset * 2 + 2 and the byte after it, child 0 for a 0 bit; bit 7 marks
@ child 0, bit 6 child 1 as a leaf, whose byte is the value. Units fill words from their
@ low bits up; whole words are written until the size is reached. A node that points past
@ the tree ends the decoding.
swi_huff:
    stmfd sp!, {r4-r11, lr}
    bl read_header
    and r4, r3, #0x0F
    cmp r4, #0
    beq 9f
    cmp r4, #8
    bhi 9f
    sub r12, r4, #1
    tst r4, r12
    bne 9f
    cmp r2, #0
    beq 9f
    bic r1, r1, #3
    ldrb r5, [r0]
    add r6, r0, #1              @ root
    add r5, r5, #1
    add r5, r0, r5, lsl #1      @ end of the tree, start of the code
    mov r0, r5
    mov r7, r6                  @ current node
    mov r10, #0                 @ word being filled
    mov r11, #0                 @ its next bit
    mov lr, #1
    mov lr, lr, lsl r4
    sub lr, lr, #1              @ unit mask
1:  ldrb r8, [r0], #1           @ next code word
    ldrb r3, [r0], #1
    orr r8, r8, r3, lsl #8
    ldrb r3, [r0], #1
    orr r8, r8, r3, lsl #16
    ldrb r3, [r0], #1
    orr r8, r8, r3, lsl #24
    mov r9, #32
2:  ldrb r3, [r7]
    bic r12, r7, #1
    and r7, r3, #0x3F
    add r12, r12, r7, lsl #1
    add r12, r12, #2            @ child 0
    movs r8, r8, lsl #1
    addcs r12, r12, #1          @ child 1
    movcs r3, r3, lsl #1        @ its leaf flag to bit 7
    cmp r12, r5
    bhs 9f
    tst r3, #0x80
    moveq r7, r12
    beq 4f
    ldrb r3, [r12]              @ a leaf
    and r3, r3, lr
    orr r10, r10, r3, lsl r11
    add r11, r11, r4
    mov r7, r6
    cmp r11, #32
    bne 4f
    str r10, [r1], #4
    mov r10, #0
    mov r11, #0
    subs r2, r2, #4
    ble 9f
4:  subs r9, r9, #1
    bne 2b
    b 1b
9:  ldmfd sp!, {r4-r11, lr}
    bx lr

    .pool

@ sin(2 pi i / 256) with 14 fraction bits; the cosine is 64 entries further.
    .align 2
sine_table:
    .hword 0, 402, 804, 1205, 1606, 2006, 2404, 2801
    .hword 3196, 3590, 3981, 4370, 4756, 5139, 5520, 5897
    .hword 6270, 6639, 7005, 7366, 7723, 8076, 8423, 8765
    .hword 9102, 9434, 9760, 10080, 10394, 10702, 11003, 11297
    .hword 11585, 11866, 12140, 12406, 12665, 12916, 13160, 13395
    .hword 13623, 13842, 14053, 14256, 14449, 14635, 14811, 14978
    .hword 15137, 15286, 15426, 15557, 15679, 15791, 15893, 15986
    .hword 16069, 16143, 16207, 16261, 16305, 16340, 16364, 16379
    .hword 16384, 16379, 16364, 16340, 16305, 16261, 16207, 16143
    .hword 16069, 15986, 15893, 15791, 15679, 15557, 15426, 15286
    .hword 15137, 14978, 14811, 14635, 14449, 14256, 14053, 13842
    .hword 13623, 13395, 13160, 12916, 12665, 12406, 12140, 11866
    .hword 11585, 11297, 11003, 10702, 10394, 10080, 9760, 9434
    .hword 9102, 8765, 8423, 8076, 7723, 7366, 7005, 6639
    .hword 6270, 5897, 5520, 5139, 4756, 4370, 3981, 3590
    .hword 3196, 2801, 2404, 2006, 1606, 1205, 804, 402
    .hword 0, -402, -804, -1205, -1606, -2006, -2404, -2801
    .hword -3196, -3590, -3981, -4370, -4756, -5139, -5520, -5897
    .hword -6270, -6639, -7005, -7366, -7723, -8076, -8423, -8765
    .hword -9102, -9434, -9760, -10080, -10394, -10702, -11003, -11297
    .hword -11585, -11866, -12140, -12406, -12665, -12916, -13160, -13395
    .hword -13623, -13842, -14053, -14256, -14449, -14635, -14811, -14978
    .hword -15137, -15286, -15426, -15557, -15679, -15791, -15893, -15986
    .hword -16069, -16143, -16207, -16261, -16305, -16340, -16364, -16379
    .hword -16384, -16379, -16364, -16340, -16305, -16261, -16207, -16143
    .hword -16069, -15986, -15893, -15791, -15679, -15557, -15426, -15286
    .hword -15137, -14978, -14811, -14635, -14449, -14256, -14053, -13842
    .hword -13623, -13395, -13160, -12916, -12665, -12406, -12140, -11866
    .hword -11585, -11297, -11003, -10702, -10394, -10080, -9760, -9434
    .hword -9102, -8765, -8423, -8076, -7723, -7366, -7005, -6639
    .hword -6270, -5897, -5520, -5139, -4756, -4370, -3981, -3590
    .hword -3196, -2801, -2404, -2006, -1606, -1205, -804, -402
