/* The caches as software sees them: the configuration registers, %asr17,
   and flushes through the control register, the flush ASI and the FLUSH
   instruction, each shown by a word changed behind the cache's back. */
#include "ziro_rt.h"

static uint32_t asi2_read(uint32_t offset)
{
    uint32_t v;
    __asm__ volatile("lda [%1] 2, %0" : "=r"(v) : "r"(offset) : "memory");
    return v;
}

static void asi2_write(uint32_t offset, uint32_t v)
{
    __asm__ volatile("sta %0, [%1] 2" : : "r"(v), "r"(offset) : "memory");
}

static volatile uint32_t data[64];

/* Bypass store: memory changes, the cached copy does not. */
static void bypass_store(volatile uint32_t *p, uint32_t v)
{
    __asm__ volatile("sta %0, [%1] 0x1c" : : "r"(v), "r"(p) : "memory");
}

int main(void)
{
    printf("ccr %08x icfg %08x dcfg %08x\n", asi2_read(0), asi2_read(8), asi2_read(12));

    uint32_t asr17;
    __asm__ volatile("rd %%asr17, %0" : "=r"(asr17));
    __asm__ volatile("wr %0, %%asr17" : : "r"(0xffffffffu));
    uint32_t changed;
    __asm__ volatile("rd %%asr17, %0" : "=r"(changed));
    __asm__ volatile("wr %0, %%asr17" : : "r"(asr17));
    printf("asr17 %08x -> %08x\n", asr17, changed);

    /* A cached word, then memory changed behind the cache's back. */
    data[3] = 1;
    (void)data[3];
    bypass_store(&data[3], 2);
    printf("cached %u\n", data[3]);
    asi2_write(0, asi2_read(0) | (1u << 22));
    printf("after flush %u ccr %08x\n", data[3], asi2_read(0));

    bypass_store(&data[3], 3);
    __asm__ volatile("sta %%g0, [%%g0] 0x11" : : : "memory");
    printf("after asi 0x11 %u\n", data[3]);

    bypass_store(&data[3], 4);
    __asm__ volatile("flush %0" : : "r"(&data[0]) : "memory");
    printf("after flush insn %u\n", data[3]);

    /* Data cache off: every load reads memory. */
    asi2_write(0, asi2_read(0) & ~0xcu);
    bypass_store(&data[3], 5);
    printf("dcache off %u ccr %08x\n", data[3], asi2_read(0));
    return 0;
}
