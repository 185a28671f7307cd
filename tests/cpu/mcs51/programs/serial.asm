; Serial mode 1 from timer 1 (reload 0xFD, 96 machine cycles a bit): sends "OK", then waits for one
; byte on RXD and checks it is 0x3C with a stop bit of 1. Reports 0, or 1 on a wrong byte.
	.equ report, 0xFF00

	.org 0x0000
	ljmp main

	.org 0x0040
main:	mov sp, #0x50
	mov tmod, #0x20
	mov th1, #0xFD
	mov tl1, #0xFD
	setb tr1
	mov scon, #0x50
	mov a, #0x4F
	acall send
	mov a, #0x4B
	acall send
wait_rx: jnb ri, wait_rx
	clr ri
	mov a, sbuf
	cjne a, #0x3C, fail
	jnb rb8, fail
	clr a
	sjmp finish
fail:	mov a, #1
finish:	mov dptr, #report
	movx @dptr, a
done:	sjmp done

send:	mov sbuf, a
wait_tx: jnb ti, wait_tx
	clr ti
	ret
	.end
