; Bubble sort of 16 bytes copied from code into internal RAM at 0x40, compared with the sorted table.
; Reports 0, or 1 on a mismatch.
	.equ report, 0xFF00

	.org 0x0000
	ljmp main

	.org 0x0040
main:	mov dptr, #unsorted
	mov r0, #0x40
	mov r7, #16
copy:	clr a
	movc a, @a+dptr
	mov @r0, a
	inc dptr
	inc r0
	djnz r7, copy
	mov r7, #15
pass:	mov r0, #0x40
	mov r6, #15
compare: mov a, r0
	mov r1, a
	inc r1
	mov a, @r0
	mov r5, a
	mov a, @r1
	clr c
	subb a, r5
	jnc ordered
	mov a, @r1
	xch a, @r0
	mov @r1, a
ordered: inc r0
	djnz r6, compare
	djnz r7, pass
	mov dptr, #sorted
	mov r0, #0x40
	mov r7, #16
verify:	clr a
	movc a, @a+dptr
	xrl a, @r0
	jnz fail
	inc dptr
	inc r0
	djnz r7, verify
	clr a
	sjmp finish
fail:	mov a, #1
finish:	mov dptr, #report
	movx @dptr, a
done:	sjmp done

	.org 0x0100
unsorted: .db 0x5A, 0x03, 0xFF, 0x80, 0x00, 0x7F, 0x5A, 0x11, 0xC3, 0x01, 0xFE, 0x42, 0x99, 0x00, 0x24, 0x81
sorted:	.db 0x00, 0x00, 0x01, 0x03, 0x11, 0x24, 0x42, 0x5A, 0x5A, 0x7F, 0x80, 0x81, 0x99, 0xC3, 0xFE, 0xFF
	.end
