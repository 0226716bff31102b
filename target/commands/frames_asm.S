/* Register contents, the FPU fill and a trap into a handler that spins with
   traps off, for the command tests. */

	.text
	.align	4

/* f0-f31 from the 32 words at %o0 (a leaf: no SAVE). */
	.global	fpu_fill
	.type	fpu_fill, #function
fpu_fill:
	ldd	[%o0 + 0], %f0
	ldd	[%o0 + 8], %f2
	ldd	[%o0 + 16], %f4
	ldd	[%o0 + 24], %f6
	ldd	[%o0 + 32], %f8
	ldd	[%o0 + 40], %f10
	ldd	[%o0 + 48], %f12
	ldd	[%o0 + 56], %f14
	ldd	[%o0 + 64], %f16
	ldd	[%o0 + 72], %f18
	ldd	[%o0 + 80], %f20
	ldd	[%o0 + 88], %f22
	ldd	[%o0 + 96], %f24
	ldd	[%o0 + 104], %f26
	ldd	[%o0 + 112], %f28
	retl
	 ldd	[%o0 + 120], %f30
	.size	fpu_fill, . - fpu_fill

/* Globals, locals, ins and outs hold their own pattern (the stack and frame
   pointers and the return address stay), %y too; then it spins. */
	.global	regs_fill_spin
	.type	regs_fill_spin, #function
regs_fill_spin:
	save	%sp, -96, %sp
	set	0x01010101, %g1
	set	0x02020202, %g2
	set	0x03030303, %g3
	set	0x04040404, %g4
	set	0x05050505, %g5
	set	0x06060606, %g6
	set	0x07070707, %g7
	set	0x10000000, %l0
	set	0x10000001, %l1
	set	0x10000002, %l2
	set	0x10000003, %l3
	set	0x10000004, %l4
	set	0x10000005, %l5
	set	0x10000006, %l6
	set	0x10000007, %l7
	set	0x20000000, %i0
	set	0x20000001, %i1
	set	0x20000002, %i2
	set	0x20000003, %i3
	set	0x20000004, %i4
	set	0x20000005, %i5
	set	0x30000000, %o0
	set	0x30000001, %o1
	set	0x30000002, %o2
	set	0x30000003, %o3
	set	0x30000004, %o4
	set	0x30000005, %o5
	set	0x30000007, %o7
	set	0x12345678, %g1
	wr	%g1, %y
	set	0x01010101, %g1
regs_spin:
	ba	regs_spin
	 nop
	.size	regs_fill_spin, . - regs_fill_spin

/* Points the trap base at spin_traps and traps with "ta 0x10" (a leaf). */
	.global	trap_now
	.type	trap_now, #function
trap_now:
	set	spin_traps, %g1
	wr	%g1, %tbr
	nop; nop; nop
	ta	0x10
	retl
	 nop
	.size	trap_now, . - trap_now

/* The handler: a stack below the trapped one, then a loop with traps off. */
	.global	trap_spin
	.type	trap_spin, #function
trap_spin:
	sub	%fp, 96, %sp
1:	ba	1b
	 nop
	.size	trap_spin, . - trap_spin

/* Every trap type goes to trap_spin. */
	.align	4096
	.global	spin_traps
spin_traps:
	.rept	256
	ba	trap_spin
	 nop
	nop
	nop
	.endr

	.section .note.GNU-stack, "", @progbits
