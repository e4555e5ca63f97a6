| Bytes after a section switch that follow no label: refused.
        .text
        .global start
start:  lea     table,%a0
        rts
        .data
        .long   5, 6
table:  .long   7
