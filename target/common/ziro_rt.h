/* Run-time support for ziro's SPARC V8 target programs: start-up, traps,
   UART 0 output, a small printf and the exit convention. */
#ifndef ZIRO_TARGET_RT_H
#define ZIRO_TARGET_RT_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

/* Default system: APB UART 0 and its registers. */
#define UART0_BASE 0x80000100u
#define UART1_BASE 0x80000900u
#define UART_DATA 0x00u
#define UART_STATUS 0x04u
#define UART_CTRL 0x08u
#define UART_SCALER 0x0cu
#define UART_STATUS_DR 0x001u /* data ready */
#define UART_STATUS_TS 0x002u /* transmit shift register empty */
#define UART_STATUS_TE 0x004u /* transmit holding register or FIFO empty */
#define UART_STATUS_TF 0x200u /* transmit FIFO full */
#define UART_CTRL_RE 0x001u
#define UART_CTRL_TE 0x002u
#define UART_CTRL_FA 0x80000000u /* FIFOs present */

/* Default system: the interrupt controller. Writing bit n of its multiprocessor
   status register starts processor n, or wakes it from power-down. */
#define IRQCTRL_BASE 0x80000200u
#define IRQCTRL_MPSTATUS 0x10u

/* Exit code of a trap that nobody handles: TRAP_EXIT_BASE | tt. */
#define TRAP_EXIT_BASE 0x100
/* Exit code of a windowed (not flat) program started on a processor with
   fewer than three register windows: RT_EXIT_FEW_WINDOWS | NWINDOWS. */
#define RT_EXIT_FEW_WINDOWS 0x200

/* The interrupted state as the trap path saved it. A handler may change
   pc/npc (where execution resumes), g[1..7], y, the icc bits of psr and
   o[0..5] (the interrupted window's outs); the rest is for reading.
   Trap instructions (tt >= 0x80) come with pc/npc past the instruction,
   every other trap with the trapping instruction's pc/npc. */
struct trap_frame {
    uint32_t psr;
    uint32_t pc;
    uint32_t npc;
    uint32_t y;
    uint32_t tt;
    uint32_t trap_pc; /* the instruction that trapped, or that an interrupt came before */
    uint32_t g[8];
    uint32_t o[8];
};

/* Handlers run with traps enabled, interrupts at PIL = their level; in flat
   builds (-mflat, for two-window processors) with traps disabled. */
typedef void (*trap_handler_fn)(unsigned tt, struct trap_frame *frame);

/* Handlers by trap type; 0 means trap_default_handler. Interrupt level n is
   tt 0x10 + n and runs with PIL = n; window overflow (5), underflow (6) and
   ta 3 (0x83, flush windows) never reach this table. */
extern trap_handler_fn trap_handlers[256];
/* First trap type that reached trap_default_handler, 0 if none. */
extern volatile unsigned trap_unhandled_tt;
/* Register windows implemented, read from %wim at reset. */
extern unsigned __nwindows;

void trap_set_handler(unsigned tt, trap_handler_fn fn);
/* Weak: records tt, prints "unexpected trap 0x2a (division by zero) at
   0x40001234" (type, name, trap_pc) on UART 0 and exits with
   TRAP_EXIT_BASE | tt. A trap while it prints ends the program at once. */
void trap_default_handler(unsigned tt, struct trap_frame *frame);

static inline unsigned psr_read(void)
{
    unsigned v;
    __asm__ volatile("rd %%psr, %0" : "=r"(v));
    return v;
}

static inline void psr_write(unsigned v)
{
    __asm__ volatile("wr %0, %%psr\n\tnop\n\tnop\n\tnop" : : "r"(v) : "memory");
}

/* Processor interrupt level: interrupts at or below it wait. Returns the old one. */
static inline unsigned set_pil(unsigned level)
{
    unsigned psr = psr_read();
    psr_write((psr & ~0xf00u) | ((level & 0xfu) << 8));
    return (psr >> 8) & 0xfu;
}

/* Every window but the current one to the stack (ta 3). */
static inline void flush_windows(void)
{
    __asm__ volatile("ta 3" : : : "memory");
}

static inline uint32_t reg_read(uint32_t address)
{
    return *(volatile uint32_t *)address;
}

static inline void reg_write(uint32_t address, uint32_t value)
{
    *(volatile uint32_t *)address = value;
}

void *memset(void *dst, int c, size_t n);
void *memcpy(void *dst, const void *src, size_t n);
void *memmove(void *dst, const void *src, size_t n);
int memcmp(const void *a, const void *b, size_t n);
size_t strlen(const char *s);
int strcmp(const char *a, const char *b);
char *strcpy(char *dst, const char *src);

/* UART output polls the transmitter; uart_flush waits until the last
   character has left the shift register. */
void uart_putc_at(uint32_t base, int c);
void uart_putc(int c);
void uart_puts(const char *s);
void uart_flush(void);
/* Next received character, or -1 when none is waiting. */
int uart_getc(void);

int putchar(int c);
int puts(const char *s);
/* %d %i %u %x %X %o %p %s %c %% with flags '-' '0', a width, and l/ll. */
int printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int vprintf(const char *fmt, va_list ap);
int snprintf(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int vsnprintf(char *buf, size_t size, const char *fmt, va_list ap);

/* Optional: processors other than 0 run it (with their index) when the
   interrupt controller starts them, on a 64 KiB stack each below processor
   0's; without it, or when it returns, they sleep with traps off. */
void secondary_main(unsigned cpu);

/* Ends the program: the simulator reports a normal exit (code in %o0). */
void exit(int code) __attribute__((noreturn));
void _exit(int code) __attribute__((noreturn));
void abort(void) __attribute__((noreturn));

#endif
