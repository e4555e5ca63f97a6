| A serial monitor for a 68306 board, in two objects linked at three
| addresses: the vectors at 0, the code and its constants at 0x400, the
| data at 0x8000.
        .equ    DUART, 0xFFFFF000
        .equ    STACK, 0x00010000
        .equ    RXRDY, 0
        .equ    TXRDY, 2

        .section .vectors, "a"
        .global _VECTORS
_VECTORS:
        .long   STACK
        .long   _RESET
        .rept   6
        .long   BUSERR
        .endr

        .text
        .global _RESET
_RESET:
        lea     STACK,%sp
        lea     DUART,%a0
        move.b  #0x13,0(%a0)
        move.b  #0x07,0(%a0)
        move.b  #0xBB,1(%a0)
        move.b  #0x05,2(%a0)
MAINLP:
main_loop:
        lea     banner,%a1
        jsr     PUTSTR
GETCMD: bsr     GETCH
        cmp.b   #'q',%d0
        bne.s   GETCMD
        addq.l  #1,count
        stop    #0x2700
BUSERR: rte

        .section .rodata, "a"
        .global _STRINGS
_STRINGS:
banner: .ascii  "keldra monitor\r\n\0"
        .even
prompt: .ascii  "> \0"
hexdig: .ascii  "0123456789ABCDEF"

        .data
        .global count, _DATA
_DATA:
count:  .long   0
flags:  .byte   1, 2, 3
        .even
ptrs:   .long   banner, prompt, hexdig

        .bss
        .global rxbuf
rxbuf:  .skip   64
