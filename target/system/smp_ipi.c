/* Processor 0 interrupts the other three through their force registers while
   they compute in registers and take turns on a shared counter under a lock.
   Each handler folds the interrupted pc into its processor's record, so the
   instruction every interrupt arrives at shows in the output. */
#include "ziro_rt.h"

/* The per-processor mask and force registers sit 4 bytes apart, so processor 2's force register is
   at IRQCTRL_BASE + 0x88. */
#define IRQCTRL_MASK(n) (IRQCTRL_BASE + 0x40u + 4u * (n))
#define IRQCTRL_FORCE(n) (IRQCTRL_BASE + 0x80u + 4u * (n))
#define LEVEL 6
#define CPUS 4
#define ROUNDS 12

/* started, taken and finished are indexed by processor and polled by processor 0; slot 0 stays
   unused. */
static volatile unsigned started[CPUS];
static volatile unsigned taken[CPUS];
static volatile uint32_t where[CPUS];
static volatile unsigned spins[CPUS];
static volatile uint32_t result[CPUS];
static volatile unsigned finished[CPUS];
static volatile unsigned char lock;
static volatile unsigned shared;

/* The processor index is the top four bits of %asr17. */
static unsigned cpu_index(void)
{
    uint32_t asr17;
    __asm__ volatile("rd %%asr17, %0" : "=r"(asr17));
    return asr17 >> 28;
}

/* Atomically reads the byte and sets it to 0xff; a returned 0 means the lock was free and is now
   held. */
static unsigned ldstub(volatile unsigned char *p)
{
    unsigned v;
    __asm__ volatile("ldstub [%1], %0" : "=r"(v) : "r"(p) : "memory");
    return v;
}

/* Both processor 0 and the secondaries add under this lock; storing 0 releases it. */
static void add_shared(unsigned v)
{
    while (ldstub(&lock)) {
    }
    shared += v;
    lock = 0;
}

static void interrupted(unsigned tt, struct trap_frame *f)
{
    (void)tt;
    unsigned c = cpu_index();
    taken[c]++;
    where[c] = ((where[c] << 3) | (where[c] >> 29)) ^ f->pc ^ spins[c];
}

void secondary_main(unsigned cpu)
{
    /* The line is unmasked before started is set, so it is already open once processor 0 sees
       started. */
    reg_write(IRQCTRL_MASK(cpu), 1u << LEVEL);
    started[cpu] = 1;
    uint32_t x = cpu;
    /* Runs until ROUNDS interrupts have been taken, doing 40 + cpu mixing steps per pass. */
    while (taken[cpu] < ROUNDS) {
        for (unsigned i = 0; i < 40 + cpu; i++)
            x = x * 1103515245u + 12345u + (x >> 7);
        spins[cpu]++;
        add_shared(x & 0xff);
    }
    result[cpu] = x;
    finished[cpu] = 1;
}

int main(void)
{
    trap_set_handler(0x10 + LEVEL, interrupted);
    /* Writes 0xe, bits 1 to 3, to start processors 1 to 3. */
    reg_write(IRQCTRL_BASE + IRQCTRL_MPSTATUS, ((1u << CPUS) - 1) & ~1u);
    for (unsigned n = 1; n < CPUS; n++)
        while (!started[n]) {
        }
    /* Each round forces all three, adds 20 + 7r values under the lock, then waits until each has
       taken r + 1 interrupts, so rounds never overlap. */
    for (unsigned r = 0; r < ROUNDS; r++) {
        for (unsigned n = 1; n < CPUS; n++)
            reg_write(IRQCTRL_FORCE(n), 1u << LEVEL);
        for (unsigned k = 0; k < 20 + 7 * r; k++)
            add_shared(k);
        for (unsigned n = 1; n < CPUS; n++)
            while (taken[n] <= r) {
            }
    }
    for (unsigned n = 1; n < CPUS; n++)
        while (!finished[n]) {
        }
    for (unsigned n = 1; n < CPUS; n++)
        printf("cpu %u: %u interrupts, record %08x, result %08x\n", n, taken[n], (unsigned)where[n],
               (unsigned)result[n]);
    printf("shared %u\n", shared);
    return 0;
}
