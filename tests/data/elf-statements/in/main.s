| A program assembled with a line table (as -g): its DB file shows each
| statement beside its bytes. Two objects, an included file, a macro, a
| .rept, local labels and instructions longer than 8 bytes.
        .equ    DUART, 0xFFFFF000

        .macro  PUSH2 a, b
        move.l  \a,-(%sp)
        move.l  \b,-(%sp)
        .endm

        .section .vectors, "a"
        .global _VECTORS
_VECTORS:
        .long   0x00010000
        .long   _RESET

        .text
        .global _RESET
_RESET: lea     0x00010000,%sp          | the stack first
        move.l  #0x12345678,0x00ABCDEF  /* ten bytes */
        moveq   #3,%d0
1:      subq.l  #1,%d0
        bne.s   1b
        PUSH2   %d0, %d1
        .rept   3
        nop
        .endr
        .include "inc.i"
        move.b  #'|',%d0
        moveq   #1,%d1; moveq #2,%d2
        jsr     PUTCH
        bra.s   _RESET
table:  .word   1, 2, 3, 4, 5
