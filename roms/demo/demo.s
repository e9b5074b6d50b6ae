@ Varnel demo cartridge (placeholder)
    .arm
    .global _start
_start:
    b _start
