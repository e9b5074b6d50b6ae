/* Links a C test program as a cartridge: code and constants from 0x08000000, where the
   machine starts; initialised data copied to internal work RAM by crt0.c; zeroed data
   there too. */
ENTRY(_start)

MEMORY {
  ROM (rx) : ORIGIN = 0x08000000, LENGTH = 32M
  IWRAM (rwx) : ORIGIN = 0x03000000, LENGTH = 31K
}

SECTIONS {
  .text : {
    KEEP(*(.text.crt0))
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(4);
  } > ROM
  .ARM.exidx : { *(.ARM.exidx*) } > ROM
  .data : {
    __data_start = .;
    *(.data .data.*)
    . = ALIGN(4);
    __data_end = .;
  } > IWRAM AT > ROM
  __data_load = LOADADDR(.data);
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > IWRAM
}
