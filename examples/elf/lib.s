| The monitor's console routines.
        .equ    DUART, 0xFFFFF000
        .text
        .global GETCH, PUTCH, PUTSTR, _CONSOLE
_CONSOLE:
GETCH:
WAITRX: btst    #0,DUART+1
        beq.s   WAITRX
        move.b  DUART+3,%d0
        rts
PUTCH:  btst    #2,DUART+1
        beq.s   PUTCH
        move.b  %d0,DUART+3
        rts
PUTSTR: move.b  (%a1)+,%d0
        beq.s   1f
        bsr.s   PUTCH
        bra.s   PUTSTR
1:      rts
        .org    0x40
        .global _TAIL
_TAIL:  .word   0x4E75
