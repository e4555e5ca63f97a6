| Included by main.s: its rows name this file.
        lea     DUART,%a0
        move.b  #0x13,0(%a0)
