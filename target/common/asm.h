/* Constants and macros shared by the assembly start-up code. */
#ifndef ZIRO_TARGET_ASM_H
#define ZIRO_TARGET_ASM_H

#define PSR_CWP 0x0000001f
#define PSR_ET 0x00000020
#define PSR_PS 0x00000040
#define PSR_S 0x00000080
#define PSR_PIL 0x00000f00
#define PSR_EF 0x00001000
#define PSR_ICC 0x00f00000

/* Register save area, hidden parameter and six argument words. */
#define FRAME_MIN 96

/* Each further processor gets 64 KiB of stack below the previous one. */
#define SECONDARY_STACK_SHIFT 16

/* struct trap_frame, see ziro_rt.h */
#define TF_PSR 0
#define TF_PC 4
#define TF_NPC 8
#define TF_Y 12
#define TF_TT 16
#define TF_TRAP_PC 20
#define TF_G 24
#define TF_O 56
#define TF_SIZE 88
/* Flat builds keep the interrupted window's ins after the frame. */
#define TF_FLAT_INS 32

/* Exit code base when the processor has too few windows for windowed code. */
#define RT_EXIT_FEW_WINDOWS 0x200

/* A window's locals and ins to or from its 64-byte save area. */
#define SPILL_WINDOW(base) \
	std %l0, [base + 0]; std %l2, [base + 8]; \
	std %l4, [base + 16]; std %l6, [base + 24]; \
	std %i0, [base + 32]; std %i2, [base + 40]; \
	std %i4, [base + 48]; std %i6, [base + 56]

#define FILL_WINDOW(base) \
	ldd [base + 0], %l0; ldd [base + 8], %l2; \
	ldd [base + 16], %l4; ldd [base + 24], %l6; \
	ldd [base + 32], %i0; ldd [base + 40], %i2; \
	ldd [base + 48], %i4; ldd [base + 56], %i6

#endif
