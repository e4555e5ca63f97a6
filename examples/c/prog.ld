/* ROM at 0, RAM at 0x100000: the initialised data is loaded in the ROM
   after the code and copied to the RAM at start-up. */
MEMORY {
  rom (rx)  : ORIGIN = 0x000000, LENGTH = 64K
  ram (rwx) : ORIGIN = 0x100000, LENGTH = 64K
}
ENTRY(_start)
SECTIONS {
  .vectors : { KEEP(*(.vectors)) } > rom
  .text 0x400 : { *(.text .text.*) } > rom
  .rodata : { *(.rodata .rodata.*) } > rom
  .data : { __data_start = .; *(.data .data.*) __data_end = .; } > ram AT> rom
  __data_load = LOADADDR(.data);
  .bss : { *(.bss .bss.*) *(COMMON) __bss_end = .; } > ram
  __stack = ORIGIN(ram) + LENGTH(ram);
  /DISCARD/ : { *(.comment) *(.note.*) }
}
