SECTIONS
{
  .text 0x400 : { *(.text) }
  .data 0x2000 : { *(.data) }
}
