@ The ELF loader's test program, linked by elf_program.ld: ARM code that calls a Thumb
@ function, which sums a table the ELF file loads straight into internal work RAM and adds
@ a word it loads into external work RAM. The sum (1 + 2 + 3 + 4 + 0x100 = 0x10A) goes to
@ `result`; run from the binary image alone (no work RAM part) the sum is 0.
        .section .text
        .arm
        .global _start
        .type _start, %function
_start:
        ldr sp, =0x03007F00
        ldr r0, =thumb_sum          @ bit 0 set: a Thumb function
        mov lr, pc
        bx r0
        ldr r1, =result
        str r0, [r1]
        bl arm_done
idle:   b idle
        .size _start, .-_start

        .type arm_done, %function
arm_done:
        bx lr
        .size arm_done, .-arm_done
        .pool

        .thumb
        .global thumb_sum
        .thumb_func
        .type thumb_sum, %function
thumb_sum:
        push {lr}
        ldr r1, =table
        mov r0, #0
        mov r2, #4
1:      ldr r3, [r1]
        add r0, r3
        add r1, #4
        sub r2, #1
        bne 1b
        bl thumb_extra
        pop {r1}
        bx r1
        .size thumb_sum, .-thumb_sum

        .thumb_func
        .type thumb_extra, %function
thumb_extra:
        ldr r1, =extra
        ldr r1, [r1]
        add r0, r1
        bx lr
        .size thumb_extra, .-thumb_extra
        .pool

        .section .rodata
        .type message, %object
message:
        .asciz "elf"
        .size message, .-message

        .section .iwram, "aw"
        .global table
        .type table, %object
table:
        .word 1, 2, 3, 4
        .size table, .-table

        .section .ewram, "aw"
        .type extra, %object
extra:
        .word 0x100
        .size extra, .-extra

        .section .bss, "aw", %nobits
        .global result
        .type result, %object
result:
        .space 4
        .size result, .-result
