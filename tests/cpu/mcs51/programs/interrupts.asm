; Counts edge-triggered INT0 requests (one a frame from the owner) and timer 0 overflows in their
; routines; once three INT0 requests have come, reports 0 if timer 0's routine ran too, else 1.
	.equ report, 0xFF00

	.org 0x0000
	ljmp main

	.org 0x0003
	inc 0x30
	reti

	.org 0x000B
	inc 0x31
	reti

	.org 0x0040
main:	mov sp, #0x50
	mov 0x30, #0
	mov 0x31, #0
	mov tmod, #0x02
	mov th0, #0x00
	mov tl0, #0x00
	setb tr0
	setb it0
	mov ie, #0x83
wait:	mov a, 0x30
	cjne a, #3, wait
	clr ea
	mov a, 0x31
	jz fail
	clr a
	sjmp finish
fail:	mov a, #1
finish:	mov dptr, #report
	movx @dptr, a
done:	sjmp done
	.end
