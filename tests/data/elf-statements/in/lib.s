| The second object: its own unit of the line table.
        .equ    DUART, 0xFFFFF000
        .text
        .global PUTCH
PUTCH:  btst    #2,DUART+1
        beq.s   PUTCH
        move.b  %d0,DUART+3
        rts
