; On every INT0 edge, requests 68000 interrupt level 4 through mapper register 4.
        .org    0
        ljmp    start
        .org    3
        ljmp    on_int0
        .org    0x30
start:  setb    0x88            ; IT0: edge-triggered
        setb    0xA8            ; EX0
        setb    0xAF            ; EA
idle:   sjmp    idle
on_int0:
        mov     dptr, #4
        mov     a, #0x0B
        movx    @dptr, a
        reti
