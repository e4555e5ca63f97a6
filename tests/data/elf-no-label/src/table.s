| Bytes after a section switch that follow no label open a segment of a name of their own.
        .text
        .global start
start:  lea     table,%a0
        rts
        .data
        .long   5, 6
table:  .long   7
