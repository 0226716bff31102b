/* Hand-written forms that compilers do not emit: state registers, alternate
 * spaces, atomics, traps, coprocessor and FPU state, and the family's own
 * instructions (which V8 assemblers lack, hence .word). Never executed. */
	.section .text
	.align 4
	.global disasm_ops
	.type disasm_ops, #function
disasm_ops:
	rd	%y, %o0
	rd	%psr, %o1
	rd	%wim, %o2
	rd	%tbr, %o3
	rd	%asr17, %o4
	wr	%o0, %y
	wr	%o0, 5, %y
	wr	%o0, %o1, %asr19
	wr	%g0, 0x20, %psr
	wr	%l0, %wim
	wr	%g1, %tbr
	stbar
	ldstub	[%o0 + 3], %o1
	swap	[%o0], %o2
	lda	[%o0] 0x20, %o1
	lduba	[%o0 + %o1] 0x1c, %o2
	lduha	[%o0] 0xb, %o2
	ldsba	[%o0] 1, %o2
	ldsha	[%o0] 1, %o2
	ldda	[%o0] 0x20, %o2
	sta	%o1, [%o0 + %o2] 0x20
	stba	%o1, [%o0] 0xb
	stha	%o1, [%o0] 0xb
	stda	%o2, [%o0] 0xb
	ldstuba	[%o0] 0x80, %o1
	swapa	[%o0] 0xb, %o1
	ld	[%o0], %fsr
	st	%fsr, [%o0]
	std	%fq, [%o0]
	ld	[%o0], %f3
	ldd	[%o0 + 8], %f2
	st	%f31, [%o0 - 4]
	std	%f2, [%o0 - 8]
	ld	[%o0], %c3
	ldd	[%o0], %c2
	st	%c2, [%o0]
	std	%c2, [%o0]
	ld	[%o0], %csr
	st	%csr, [%o0]
	std	%cq, [%o0]
	fmovs	%f1, %f2
	fnegs	%f1, %f2
	fabss	%f1, %f2
	fsqrts	%f1, %f2
	fsqrtd	%f4, %f2
	fsqrtq	%f8, %f4
	fitos	%f1, %f2
	fdtos	%f4, %f2
	fqtos	%f4, %f2
	fitod	%f1, %f2
	fstod	%f1, %f2
	fqtod	%f4, %f2
	fitoq	%f1, %f4
	fstoq	%f1, %f4
	fdtoq	%f2, %f4
	fstoi	%f2, %f1
	fdtoi	%f2, %f1
	fqtoi	%f4, %f1
	fadds	%f1, %f2, %f3
	faddd	%f0, %f2, %f4
	faddq	%f0, %f4, %f8
	fsubs	%f1, %f2, %f3
	fsubd	%f0, %f2, %f4
	fsubq	%f0, %f4, %f8
	fmuls	%f1, %f2, %f3
	fmuld	%f0, %f2, %f4
	fmulq	%f0, %f4, %f8
	fdivs	%f1, %f2, %f3
	fdivd	%f0, %f2, %f4
	fdivq	%f0, %f4, %f8
	fsmuld	%f1, %f2, %f4
	fdmulq	%f2, %f4, %f8
	fcmps	%f1, %f2
	fcmpd	%f0, %f2
	fcmpq	%f0, %f4
	fcmpes	%f1, %f2
	fcmped	%f0, %f2
	fcmpeq	%f0, %f4
	nop
	fbuge,a	disasm_ops
	fbo	disasm_ops
	cb012,a	disasm_ops
	cb3	disasm_ops
	bvc,a	disasm_ops
	bpos	disasm_ops
	ta	1
	tne	%o0 + 3
	te	%o0 + %o1
	tvs	%g0
	flush	%o0
	flush	%o0 + 8
	rett	%l2 + 4
	jmpl	%o0 + %o1, %o1
	jmpl	%o0 - 4, %o1
	call	%g1
	jmp	%o0 + 8
	taddcc	%o0, %o1, %o2
	tsubcc	%o0, 4, %o2
	taddcctv	%o0, %o1, %o2
	tsubcctv	%o0, %o1, %o2
	mulscc	%o0, %o1, %o2
	umulcc	%o0, %o1, %o2
	smulcc	%o0, -3, %o2
	udivcc	%o0, %o1, %o2
	sdivcc	%o0, -7, %o2
	andn	%o0, %o1, %o2
	orn	%o0, %o1, %o2
	xnor	%o0, %o1, %o2
	andncc	%o0, %o1, %o2
	orncc	%o0, %o1, %o2
	xnorcc	%o0, %o1, %o2
	addxcc	%o0, %o1, %o2
	subxcc	%o0, %o1, %o2
	not	%o1, %o0
	neg	%o1, %o0
	tst	%o1
	clrb	[%o0 + 4]
	clrh	[%o0 + %o1]
	sethi	%hi(0xfffffc00), %fp
	unimp	0x123
	.word	0xd5e20149	/* casa [%o0] 0xa, %o1, %o2 */
	.word	0x95f20009	/* umac %o0, %o1, %o2 */
	.word	0x95fa3ffe	/* smac %o0, -2, %o2 */
	.word	0x87b040a2	/* cpop1 0x5, %c1, %c2, %c3 */
	.word	0x838a0000	/* pwr %o0, %psr */
	.word	0x81822020	/* mov %o0, 0x20, %y */
	.word	0x01012345	/* nop (sethi to %g0) */
	.word	0x81e3bfa0	/* save (rd %g0) */
	retl
	 nop
	.size disasm_ops, . - disasm_ops
	.section .note.GNU-stack,"",@progbits
