; ADD, ADDC, SUBB and ADDC + DA A over a table of rows:
;   kind (0 ADD, 1 ADDC, 2 SUBB, 3 ADDC then DA A), A, operand, carry in, result, flags.
; Flags are CY AC OV (CY alone after DA A). Reports 0, or the number of the first failing row.
	.equ report, 0xFF00
	.equ rows, 21

	.org 0x0000
	ljmp main

	.org 0x0040
main:	mov sp, #0x50
	mov dptr, #table
	mov r7, #rows
	mov r6, #1
row:	clr a
	movc a, @a+dptr
	mov r2, a
	mov a, #1
	movc a, @a+dptr
	mov r3, a
	mov a, #2
	movc a, @a+dptr
	mov r4, a
	mov a, #3
	movc a, @a+dptr
	mov r5, a
	mov a, r2
	jz do_add
	dec a
	jz do_addc
	dec a
	jz do_subb
	acall carry_in
	mov a, r3
	addc a, r4
	da a
	mov r1, a
	mov b, psw
	mov r0, #0x80
	sjmp check
do_add:	acall carry_in
	mov a, r3
	add a, r4
	sjmp saved
do_addc: acall carry_in
	mov a, r3
	addc a, r4
	sjmp saved
do_subb: acall carry_in
	mov a, r3
	subb a, r4
saved:	mov r1, a
	mov b, psw
	mov r0, #0xC4
check:	mov a, #4
	movc a, @a+dptr
	xrl a, r1
	jnz fail
	mov a, r0
	anl a, b
	mov r1, a
	mov a, #5
	movc a, @a+dptr
	xrl a, r1
	jnz fail
	mov r0, #6
next:	inc dptr
	djnz r0, next
	inc r6
	djnz r7, row
	clr a
	sjmp finish
fail:	mov a, r6
finish:	mov dptr, #report
	movx @dptr, a
done:	sjmp done

; CY from bit 0 of the carry-in column (RRC leaves nothing else behind that matters).
carry_in: mov a, r5
	rrc a
	ret

	.org 0x0200
table:
	.db 0, 0x7F, 0x01, 0, 0x80, 0x44
	.db 0, 0x80, 0x80, 0, 0x00, 0x84
	.db 0, 0x0F, 0x01, 1, 0x10, 0x40
	.db 0, 0xFF, 0xFF, 0, 0xFE, 0xC0
	.db 1, 0xFF, 0x00, 1, 0x00, 0xC0
	.db 1, 0x7F, 0x00, 1, 0x80, 0x44
	.db 1, 0x3A, 0x46, 1, 0x81, 0x44
	.db 1, 0x00, 0x00, 0, 0x00, 0x00
	.db 2, 0x00, 0x7F, 1, 0x80, 0xC0
	.db 2, 0x80, 0x01, 0, 0x7F, 0x44
	.db 2, 0x10, 0x01, 0, 0x0F, 0x40
	.db 2, 0x05, 0x05, 1, 0xFF, 0xC0
	.db 2, 0x7F, 0xFF, 0, 0x80, 0x84
	.db 2, 0xFF, 0xFE, 1, 0x00, 0x00
	.db 3, 0x99, 0x01, 0, 0x00, 0x80
	.db 3, 0x45, 0x55, 0, 0x00, 0x80
	.db 3, 0x38, 0x49, 1, 0x88, 0x00
	.db 3, 0x09, 0x09, 0, 0x18, 0x00
	.db 3, 0x50, 0x50, 0, 0x00, 0x80
	.db 3, 0x00, 0x00, 1, 0x01, 0x00
	.db 3, 0x99, 0x99, 1, 0x99, 0x80
	.end
