| Labels that NASM reads as x86 instructions: the DB file is right, and
| NASM refuses it all the same.
        .text
        .global start
start:  moveq   #3,%d0
loop:   dbra    %d0,loop
out:    rts
