ENTRY(_RESET)
SECTIONS
{
  .vectors 0x0 : { *(.vectors) }
  .text 0x400 : { *(.text) }
  .rodata : { *(.rodata) }
  .data 0x8000 : { *(.data) }
  .bss : { *(.bss) }
}
