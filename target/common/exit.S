/* The exit convention of ziro's target programs: a trap taken with traps
   disabled and %g1 = 1 is a normal program exit, %o0 holding the code. The
   code goes to %i0 as well, where the debugger link reads a program's exit
   code. */

#include "asm.h"

	.text
	.align	4
	.global	exit
	.global	_exit
	.type	exit, #function
	.type	_exit, #function
exit:
	/* Let UART 0 send what it still holds. No SAVE: exit never returns,
	   and flat builds must not touch another window. */
	add	%sp, -FRAME_MIN, %sp
	call	uart_flush
	 st	%o0, [%sp + 64]
	ld	[%sp + 64], %o0
_exit:
	rd	%psr, %g2
	andn	%g2, PSR_ET, %g2
	wr	%g2, %psr
	/* The window stays: %i0 is the same register before and after the write. */
	mov	%o0, %i0
	nop; nop
	mov	1, %g1
	ta	0
1:	ba	1b
	 nop
	.size	exit, . - exit
	.size	_exit, . - _exit

	.global	abort
	.type	abort, #function
abort:
	call	exit
	 mov	134, %o0
	.size	abort, . - abort

	.section .note.GNU-stack, "", @progbits
