/* Start-up code of ziro's target programs: trap table, reset, window traps
   and the common trap path into the C handler table. Works for any number
   of register windows from 3 to 32, and from 2 when built flat (ZIRO_FLAT,
   -mflat); the count is read from %wim at reset. */

#include "asm.h"

/* The linker script keeps .debug_frame, the section the C code's call-frame
   information goes to, and drops .eh_frame. */
	.cfi_sections .debug_frame

/* The trap entry's return column: a DWARF column that names no register. */
#define TRAP_RA_COLUMN 127

/* Each trap table slot: PSR in %l0 (trap entry already put PC/nPC in %l1/%l2),
   the trap type in %l3, then on to the shared handler. */
	.macro	trap_slot handler, tt
	rd	%psr, %l0
	sethi	%hi(\handler), %l4
	jmp	%l4 + %lo(\handler)
	 mov	\tt, %l3
	.endm

	.macro	common_slots from, to
	.set	.Lslot_tt, \from
	.rept	\to - \from + 1
	trap_slot __trap_common, .Lslot_tt
	.set	.Lslot_tt, .Lslot_tt + 1
	.endr
	.endm

/* Spills the window below this one to its stack and moves the invalid
   mark (\wim, the current %wim) down by one. \count and \rot are scratch
   (\rot may be \wim); %g1 is lost. */
	.macro	spill_window_below wim, count, rot
	sethi	%hi(__nwindows_m1), \count
	ld	[\count + %lo(__nwindows_m1)], \count
	srl	\wim, 1, %g1
	sll	\wim, \count, \rot
	or	%g1, \rot, %g1
	save
	wr	%g1, %wim
	nop; nop; nop
	SPILL_WINDOW(%sp)
	restore
	.endm

/* The interrupted state into the trap frame at %l6: PSR (%l0), %y, tt
   (%l3), the trapping PC (%l1), globals, the interrupted window's outs (the
   trap window's %i), and the PC/nPC to resume at. Uses %l4. */
	.macro	trap_frame_save
	st	%l0, [%l6 + TF_PSR]
	rd	%y, %l4
	st	%l4, [%l6 + TF_Y]
	st	%l3, [%l6 + TF_TT]
	st	%l1, [%l6 + TF_TRAP_PC]
	std	%g0, [%l6 + TF_G + 0]
	std	%g2, [%l6 + TF_G + 8]
	std	%g4, [%l6 + TF_G + 16]
	std	%g6, [%l6 + TF_G + 24]
	std	%i0, [%l6 + TF_O + 0]
	std	%i2, [%l6 + TF_O + 8]
	std	%i4, [%l6 + TF_O + 16]
	std	%i6, [%l6 + TF_O + 24]
	/* Trap instructions resume after themselves, everything else retries. */
	cmp	%l3, 0x80
	bl	2f
	 mov	%l1, %l4
	mov	%l2, %l4
2:	st	%l4, [%l6 + TF_PC]
	bl	3f			/* icc still from the test above */
	 mov	%l2, %l4
	add	%l2, 4, %l4
3:	st	%l4, [%l6 + TF_NPC]
	.endm

/* Back from the trap frame at %l6: %y, globals, outs, and the PC/nPC to
   resume at into %l1/%l2. Uses %l4. */
	.macro	trap_frame_load
	ld	[%l6 + TF_Y], %l4
	wr	%l4, %y
	ld	[%l6 + TF_G + 4], %g1
	ldd	[%l6 + TF_G + 8], %g2
	ldd	[%l6 + TF_G + 16], %g4
	ldd	[%l6 + TF_G + 24], %g6
	ldd	[%l6 + TF_O + 0], %i0
	ldd	[%l6 + TF_O + 8], %i2
	ldd	[%l6 + TF_O + 16], %i4
	ld	[%l6 + TF_PC], %l1
	ld	[%l6 + TF_NPC], %l2
	.endm

/* %l0 takes the frame's icc and keeps everything else. Uses %l4, %l5. */
	.macro	frame_icc_merge
	ld	[%l6 + TF_PSR], %l4
	set	PSR_ICC, %l5
	and	%l4, %l5, %l4
	andn	%l0, %l5, %l0
	or	%l0, %l4, %l0
	.endm

/* Call-frame information of the interrupted frame, for debuggers. The trap
   window is to it what a callee's window is after SAVE: %fp is its %sp (the
   CFA), %i its %o, %i7 its %o7. Its PC is the trapped instruction, no
   return address (a signal frame: looked up as it is), yet gdb takes a
   frame's PC as the return column's register + 8: the column is one of its
   own, undefined (no caller) until %l7 holds the trapped PC - 8. */
	.macro	trap_cfi_entry
	.cfi_startproc
	.cfi_signal_frame
	.cfi_return_column TRAP_RA_COLUMN
	.cfi_def_cfa %fp, 0
	.cfi_window_save
	.cfi_undefined TRAP_RA_COLUMN
	.endm

/* The interrupted globals in the trap frame at \frame from the CFA, where
   the handler may change them. */
	.macro	trap_cfi_globals frame
	.irp	n, 1, 2, 3, 4, 5, 6, 7
	.cfi_offset %g\n, \frame + TF_G + 4 * \n
	.endr
	.endm

/* The globals are back in their registers. */
	.macro	trap_cfi_globals_back
	.irp	n, 1, 2, 3, 4, 5, 6, 7
	.cfi_restore %g\n
	.endr
	.endm

	.section .text.traptable, "ax", @progbits
	.align	4096
	.global	_start
	.global	__trap_table
	.type	_start, #function
_start:
__trap_table:
	/* tt 0: reset */
	sethi	%hi(__reset), %g1
	jmp	%g1 + %lo(__reset)
	 nop
	nop
	common_slots 0x01, 0x04
	trap_slot __window_overflow, 0x05
	trap_slot __window_underflow, 0x06
	common_slots 0x07, 0x82
	trap_slot __flush_windows, 0x83
	common_slots 0x84, 0xff
	.size	_start, . - _start

	.text
	.align	4
	.global	__reset
	.type	__reset, #function
__reset:
	/* No caller: backtraces end here. */
	.cfi_startproc
	.cfi_undefined %o7
	/* The simulator's boot set-up leaves the top of RAM in %fp; keep it
	   before the window registers become ours. */
	mov	%fp, %g5
	rd	%asr17, %g6
	srl	%g6, 28, %g6		/* processor index */

	/* Supervisor, traps off, PIL 0, CWP 0; FPU on when one is fitted
	   (EF stays clear without one). */
	set	PSR_S | PSR_PS | PSR_EF, %g1
	wr	%g1, %psr
	nop; nop; nop

	/* Implemented windows: the bits of %wim that keep a written one. */
	wr	%g0, -1, %wim
	nop; nop; nop
	rd	%wim, %g2
	clr	%g3
1:	tst	%g2
	be	2f
	 and	%g2, 1, %g4
	add	%g3, %g4, %g3
	ba	1b
	 srl	%g2, 1, %g2
2:
#ifdef ZIRO_FLAT
	/* Flat code stays in window 0 and never saves: no invalid window. */
	wr	%g0, 0, %wim
#else
	/* Window 1 invalid: CWP 0 is the only window in use. Code that saves
	   and restores needs three windows at least (two only run flat code). */
	cmp	%g3, 3
	bl	__too_few_windows
	 nop
	wr	%g0, 2, %wim
#endif
	set	__trap_table, %g1
	wr	%g1, %tbr
	nop; nop; nop

	/* Stack top: the boot set-up's RAM top (it honours "-stack") when an
	   image linked for RAM was started directly and the value is
	   plausible, else the linker script's top of SRAM. */
	set	__use_boot_stack, %g1
	tst	%g1
	be	3f
	 nop
	andcc	%g5, 7, %g0
	bne	3f
	 nop
	set	__bss_end, %g1
	cmp	%g5, %g1
	bleu	3f
	 nop
	sethi	%hi(0x80000000), %g1
	cmp	%g5, %g1
	bleu	4f
	 nop
3:	set	__stack_top, %g5
4:	andn	%g5, 7, %g5
	tst	%g6
	bne	__secondary_start
	 nop

	/* .data from its load address (PROM images), then .bss zeroed. */
	set	__data_load, %g1
	set	__data_start, %g2
	set	__data_end, %g4
	cmp	%g1, %g2
	be	6f
	 nop
5:	cmp	%g2, %g4
	bgeu	6f
	 nop
	ld	[%g1], %g7
	st	%g7, [%g2]
	add	%g1, 4, %g1
	ba	5b
	 add	%g2, 4, %g2
6:	set	__bss_start, %g1
	set	__bss_end, %g2
7:	cmp	%g1, %g2
	bgeu	8f
	 nop
	st	%g0, [%g1]
	ba	7b
	 add	%g1, 4, %g1
8:
	set	__nwindows, %g1
	st	%g3, [%g1]
	sub	%g3, 1, %g3
	set	__nwindows_m1, %g1
	st	%g3, [%g1]

	sub	%g5, FRAME_MIN, %sp
	clr	%fp

	/* Traps on. */
	rd	%psr, %g1
	wr	%g1, PSR_ET, %psr
	nop; nop; nop

	call	__rt_init
	 nop
	clr	%o0
	call	main
	 clr	%o1
	call	exit
	 nop
9:	ba	9b
	 nop
	.cfi_endproc
	.size	__reset, . - __reset

#ifndef ZIRO_FLAT
/* Exit code RT_EXIT_FEW_WINDOWS | NWINDOWS, without printing (printing
   would need windows). */
__too_few_windows:
	or	%g3, RT_EXIT_FEW_WINDOWS, %o0
	ba	_exit
	 nop
#endif

/* Processors other than 0, once the interrupt controller starts them: a
   stack of their own below processor 0's, then secondary_main (index) when
   the program has one. Memory was set up by processor 0. */
	.weak	secondary_main
	.global	__secondary_start
	.type	__secondary_start, #function
__secondary_start:
	.cfi_startproc
	.cfi_undefined %o7
	sll	%g6, SECONDARY_STACK_SHIFT, %g1
	sub	%g5, %g1, %g5
	sub	%g5, FRAME_MIN, %sp
	clr	%fp
	set	secondary_main, %g1
	tst	%g1
	be	2f
	 nop
	rd	%psr, %g1
	wr	%g1, PSR_ET, %psr
	nop; nop; nop
	call	secondary_main
	 mov	%g6, %o0
	rd	%psr, %g1
	andn	%g1, PSR_ET, %g1
	wr	%g1, %psr
	nop; nop; nop
	/* Parked: a branch to itself with traps off sleeps for good. */
2:	ba	2b
	 nop
	.cfi_endproc
	.size	__secondary_start, . - __secondary_start

/* Window overflow: the SAVE found the next window invalid. The trap runs in
   that invalid window; spill the oldest resident window (the one below it)
   and move the invalid mark down by one. */
	.align	4
	.global	__window_overflow
	.type	__window_overflow, #function
__window_overflow:
	rd	%wim, %l3
	mov	%g1, %l7
	spill_window_below %l3, %l5, %l4
	mov	%l7, %g1
	jmp	%l1
	 rett	%l2
	.size	__window_overflow, . - __window_overflow

/* Window underflow: the RESTORE found its window invalid. Fill the window
   two above the trap window and move the invalid mark up by one. The mark
   is written last: with three windows it lands on the trap window itself. */
	.align	4
	.global	__window_underflow
	.type	__window_underflow, #function
__window_underflow:
	rd	%wim, %l3
	sethi	%hi(__nwindows_m1), %l5
	ld	[%l5 + %lo(__nwindows_m1)], %l5
	sll	%l3, 1, %l4
	srl	%l3, %l5, %l3
	or	%l3, %l4, %l3
	wr	%g0, %wim
	nop; nop; nop
	restore
	restore
	FILL_WINDOW(%sp)
	save
	save
	wr	%l3, %wim
	nop; nop; nop
	jmp	%l1
	 rett	%l2
	.size	__window_underflow, . - __window_underflow

/* ta 3: write every resident window above the caller's to its stack and
   leave only the caller's window resident, so that frames changed in
   memory are read back on return. */
	.align	4
	.global	__flush_windows
	.type	__flush_windows, #function
__flush_windows:
#ifdef ZIRO_FLAT
	jmp	%l2
	 rett	%l2 + 4
#endif
	mov	%g1, %l4
	mov	%g2, %l5
	mov	%g3, %l6
	rd	%wim, %g1
	mov	%l0, %g2
	wr	%g0, %wim
	nop; nop; nop
	restore			/* the caller's window stays resident */
1:	restore
	rd	%psr, %g3
	xor	%g3, %g2, %g3
	andcc	%g3, PSR_CWP, %g0
	be	2f		/* came round to the trap window */
	 rd	%psr, %g3
	srl	%g1, %g3, %g3
	btst	1, %g3
	bne	2f		/* reached the old invalid window */
	 nop
	SPILL_WINDOW(%sp)
	ba	1b
	 nop
2:	wr	%g2, %psr
	nop; nop; nop
	/* The invalid mark goes to the window above the caller's. */
	and	%l0, PSR_CWP, %l3
	add	%l3, 2, %l3
	sethi	%hi(__nwindows), %l7
	ld	[%l7 + %lo(__nwindows)], %l7
	cmp	%l3, %l7
	bl	3f
	 mov	1, %g1
	sub	%l3, %l7, %l3
3:	sll	%g1, %l3, %g1
	wr	%g1, %wim
	nop; nop; nop
	mov	%l4, %g1
	mov	%l5, %g2
	mov	%l6, %g3
	wr	%l0, %psr		/* the caller's icc back */
	nop; nop; nop
	jmp	%l2
	 rett	%l2 + 4
	.size	__flush_windows, . - __flush_windows

#ifdef ZIRO_FLAT
/* Every other trap, flat variant: the trap window's outs are the
   interrupted window's ins, which flat code keeps live, so they are saved
   beside the trap frame. The handler runs with traps disabled: with two
   windows a nested trap would land in the interrupted window. */
	.align	4
	.global	__trap_common
	.type	__trap_common, #function
__trap_common:
	trap_cfi_entry
	/* The interrupted window keeps its locals, which no save area shows
	   from here; its ins are the trap window's outs, stored beside the trap
	   frame. */
	.irp	n, 0, 1, 2, 3, 4, 5, 6, 7
	.cfi_undefined %l\n
	.endr
	sub	%fp, FRAME_MIN + TF_SIZE + TF_FLAT_INS, %l6
	add	%l6, FRAME_MIN, %l6	/* the trap frame */
	std	%o0, [%l6 + TF_SIZE + 0]
	std	%o2, [%l6 + TF_SIZE + 8]
	std	%o4, [%l6 + TF_SIZE + 16]
	std	%o6, [%l6 + TF_SIZE + 24]
	sub	%l1, 8, %l7
	.irp	n, 0, 1, 2, 3, 4, 5, 6, 7
	.cfi_offset %i\n, -TF_FLAT_INS + 4 * \n
	.endr
	.cfi_register TRAP_RA_COLUMN, %l7
	sub	%l6, FRAME_MIN, %sp
	trap_frame_save
	trap_cfi_globals -(TF_SIZE + TF_FLAT_INS)
	call	__trap_dispatch
	 mov	%l6, %o0
	trap_frame_load
	trap_cfi_globals_back
	frame_icc_merge
	ldd	[%l6 + TF_SIZE + 0], %o0
	ldd	[%l6 + TF_SIZE + 8], %o2
	ldd	[%l6 + TF_SIZE + 16], %o4
	ldd	[%l6 + TF_SIZE + 24], %o6
	wr	%l0, %psr
	nop; nop; nop
	jmp	%l1
	 rett	%l2
	.cfi_endproc
	.size	__trap_common, . - __trap_common

#else
/* Every other trap: make the trap window usable, save the interrupted
   state in a trap frame on the interrupted stack, and call the C dispatcher
   with traps enabled (interrupts raise PIL to their own level). The
   dispatcher may change the frame's PC/nPC, globals, %y, icc and the
   interrupted window's %o0-%o5. */
	.align	4
	.global	__trap_common
	.type	__trap_common, #function
__trap_common:
	/* The interrupted locals and ins are in the window above. */
	trap_cfi_entry
	sub	%l1, 8, %l7
	.cfi_register TRAP_RA_COLUMN, %l7
	rd	%wim, %l4
	srl	%l4, %l0, %l5		/* shift count = CWP */
	btst	1, %l5
	be	1f
	 mov	%g1, %l6
	.cfi_register %g1, %l6
	/* The trap window is the invalid one: spill the window below. The
	   windows move meanwhile: no caller is told. */
	.cfi_undefined TRAP_RA_COLUMN
	spill_window_below %l4, %l5, %l4
	.cfi_register TRAP_RA_COLUMN, %l7
1:	mov	%l6, %g1
	.cfi_restore %g1
	sub	%fp, FRAME_MIN + TF_SIZE, %sp
	add	%sp, FRAME_MIN, %l6	/* the trap frame */
	trap_frame_save
	trap_cfi_globals -TF_SIZE
	/* Interrupts (tt 0x11-0x1f) run at PIL = their level. */
	mov	%l0, %l4
	and	%l3, 0xf0, %l5
	cmp	%l5, 0x10
	bne	4f
	 and	%l3, 0x0f, %l5
	tst	%l5
	be	4f
	 sll	%l5, 8, %l5
	andn	%l4, PSR_PIL, %l4
	or	%l4, %l5, %l4
4:	wr	%l4, PSR_ET, %psr
	nop; nop; nop
	call	__trap_dispatch
	 mov	%l6, %o0

	/* Back with traps off. */
	wr	%l0, %psr
	nop; nop; nop
	trap_frame_load
	trap_cfi_globals_back

	/* The handler's calls may have spilled the interrupted window: fill it
	   before RETT goes there. %l7 stays PC - 8. */
	rd	%wim, %l4
	and	%l0, PSR_CWP, %l5
	add	%l5, 1, %l5
	sethi	%hi(__nwindows), %l3
	ld	[%l3 + %lo(__nwindows)], %l3
	cmp	%l5, %l3
	bl,a	5f
	 srl	%l4, %l5, %l5
	srl	%l4, 0, %l5
5:	btst	1, %l5
	be	6f
	 sub	%l3, 1, %l3
	.cfi_undefined TRAP_RA_COLUMN
	sll	%l4, 1, %l5
	srl	%l4, %l3, %l4
	or	%l4, %l5, %l4
	wr	%l4, %wim
	nop; nop; nop
	restore
	FILL_WINDOW(%sp)
	save
	.cfi_register TRAP_RA_COLUMN, %l7
	/* Last, as the tests above change icc: the frame's icc, nothing else. */
6:	frame_icc_merge
	wr	%l0, %psr
	nop; nop; nop
	jmp	%l1
	 rett	%l2
	.cfi_endproc
	.size	__trap_common, . - __trap_common

#endif

	.section .bss
	.align	4
	.global	__nwindows
	.global	__nwindows_m1
__nwindows:
	.word	0
__nwindows_m1:
	.word	0

	.section .note.GNU-stack, "", @progbits
