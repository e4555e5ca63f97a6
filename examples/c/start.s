| Start-up for the 68306: the reset vectors, then the copy of the
| initialised data from ROM to RAM, the clearing of .bss, and main.
        .section .vectors,"a"
        .long   __stack                 | initial stack pointer
        .long   _start                  | initial program counter

        .text
        .globl  _start
_start: lea     __data_load,%a0         | .data as the ROM holds it
        lea     __data_start,%a1
        lea     __data_end,%a2
1:      cmp.l   %a2,%a1
        bcc.s   2f
        move.b  (%a0)+,(%a1)+
        bra.s   1b
2:      lea     __bss_end,%a2
3:      cmp.l   %a2,%a1
        bcc.s   4f
        clr.b   (%a1)+
        bra.s   3b
4:      jsr     main
        bra.s   .
        .section .note.GNU-stack,"",@progbits
