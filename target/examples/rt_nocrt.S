/* A program without the start-up code: its own _start writes one character
   to UART 0 and leaves through the run-time's exit (which waits for the
   UART to send it) with code 42. */

	.text
	.global	_start
_start:
	set	__stack_top - 96, %sp
	set	0x80000100, %g2
	mov	'K', %g3
	st	%g3, [%g2]
	call	exit
	 mov	42, %o0

	.section .note.GNU-stack, "", @progbits
