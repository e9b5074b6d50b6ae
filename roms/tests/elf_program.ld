/* The ELF loader's test program: code and read-only data in the cartridge, a table that
   loads straight into internal work RAM, a word in external work RAM and zeroed data. */
MEMORY {
  rom (rx) : ORIGIN = 0x08000000, LENGTH = 32M
  ewram (rwx) : ORIGIN = 0x02000000, LENGTH = 256K
  iwram (rwx) : ORIGIN = 0x03000000, LENGTH = 32K
}
SECTIONS {
  .text : { *(.text*) } > rom
  .rodata : { *(.rodata*) } > rom
  .iwram : { *(.iwram*) } > iwram
  .ewram : { *(.ewram*) } > ewram
  .bss (NOLOAD) : { *(.bss*) } > iwram
}
