; MUL AB and DIV AB over a table of rows: kind (0 MUL, 1 DIV), A, B, result A, result B, OV.
; Reports 0, or the number of the first failing row.
	.equ report, 0xFF00
	.equ rows, 9

	.org 0x0000
	ljmp main

	.org 0x0040
main:	mov dptr, #table
	mov r7, #rows
	mov r6, #1
row:	clr a
	movc a, @a+dptr
	mov r2, a
	mov a, #2
	movc a, @a+dptr
	mov b, a
	mov a, #1
	movc a, @a+dptr
	setb c
	cjne r2, #0, divide
	setb c
	mul ab
	sjmp check
divide:	setb c
	div ab
check:	jc fail
	mov r3, a
	mov a, #3
	movc a, @a+dptr
	xrl a, r3
	jnz fail
	mov a, #4
	movc a, @a+dptr
	xrl a, b
	jnz fail
	mov a, #5
	movc a, @a+dptr
	mov c, ov
	jc with_ov
	jnz fail
	sjmp row_ok
with_ov: jz fail
row_ok:	mov r0, #6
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

	.org 0x0200
table:	.db 0, 0x20, 0x10, 0x00, 0x02, 1
	.db 0, 0xFF, 0xFF, 0x01, 0xFE, 1
	.db 0, 0x0F, 0x11, 0xFF, 0x00, 0
	.db 0, 0x00, 0x55, 0x00, 0x00, 0
	.db 1, 251, 18, 13, 17, 0
	.db 1, 0xFF, 0x01, 0xFF, 0x00, 0
	.db 1, 0x07, 0x09, 0x00, 0x07, 0
	.db 1, 0x37, 0x00, 0x37, 0x00, 1
	.db 1, 0x00, 0x00, 0x00, 0x00, 1
	.end
