; One write to port 1 asks the board to stall the 68000.
        .org    0
        mov     0x90, #0x00     ; P1
idle:   sjmp    idle
