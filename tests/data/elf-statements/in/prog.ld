SECTIONS
{
  .vectors 0 : { *(.vectors) }
  .text 0x400 : { *(.text) }
}
