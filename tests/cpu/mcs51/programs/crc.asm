; CRC-16 (polynomial 0x1021, start 0xFFFF, no reflection) of "123456789" read with MOVC;
; the published check value is 0x29B1. Reports 0, or 1 on a mismatch.
	.equ report, 0xFF00

	.org 0x0000
	ljmp main

	.org 0x0040
main:	mov dptr, #text
	mov r2, #0xFF
	mov r3, #0xFF
	mov r7, #9
next:	clr a
	movc a, @a+dptr
	xrl a, r2
	mov r2, a
	mov r6, #8
shift:	clr c
	mov a, r3
	rlc a
	mov r3, a
	mov a, r2
	rlc a
	mov r2, a
	jnc no_xor
	mov a, r2
	xrl a, #0x10
	mov r2, a
	mov a, r3
	xrl a, #0x21
	mov r3, a
no_xor:	djnz r6, shift
	inc dptr
	djnz r7, next
	mov a, r2
	cjne a, #0x29, fail
	mov a, r3
	cjne a, #0xB1, fail
	clr a
	sjmp finish
fail:	mov a, #1
finish:	mov dptr, #report
	movx @dptr, a
done:	sjmp done

	.org 0x0100
text:	.db "123456789"
	.end
