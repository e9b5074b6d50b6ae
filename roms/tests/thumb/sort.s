@ load-address 0x08000000
@ Insertion sort of eight signed halfwords copied into internal work RAM at 0x03000100,
@ then the checksum sum((k + 1) * a[k]) stored after them at 0x03000110. Entered in Thumb
@ state; switches to the sorter through BX to an odd address; SWI ends.
    .syntax unified
    .thumb
    .global _start
_start:
    ldr r0, =sorter + 1
    bx r0

sorter:
    ldr r0, =values
    ldr r1, =0x03000100
    movs r2, #0
copy:
    ldrsh r3, [r0, r2]
    strh r3, [r1, r2]
    adds r2, #2
    cmp r2, #16
    blt copy

    movs r2, #2             @ offset of the element to place
outer:
    ldrsh r3, [r1, r2]      @ key
    subs r4, r2, #2         @ offset of the element before it
inner:
    bmi place               @ ran off the front
    ldrsh r5, [r1, r4]
    cmp r5, r3
    ble place
    adds r6, r4, #2
    strh r5, [r1, r6]
    subs r4, #2
    b inner
place:
    adds r6, r4, #2
    strh r3, [r1, r6]
    adds r2, #2
    cmp r2, #16
    blt outer

    movs r2, #0
    movs r7, #0             @ checksum
    movs r4, #1             @ weight
checksum:
    ldrsh r5, [r1, r2]
    muls r5, r4, r5
    adds r7, r7, r5
    adds r4, #1
    adds r2, #2
    cmp r2, #16
    blt checksum
    str r7, [r1, #16]
    swi #0

    .align 2
values:
    .hword 300, -5, 7, -32768, 32767, 0, -5, 12
    .pool
