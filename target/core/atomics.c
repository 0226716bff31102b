/* LDSTUB, SWAP and CASA (encoded as a word: the V8 assembler lacks it). */
#include "ziro_rt.h"

/* Each word starts with a distinct pattern, so the printed values show which bytes changed. */
static volatile uint32_t lock_word = 0x00112233u;
static volatile uint32_t swap_word = 0xaaaa5555u;
static volatile uint32_t cas_word = 5;

/* casa [%o0] 0x0b, %o1, %o2 */
static uint32_t casa(volatile uint32_t *p, uint32_t expected, uint32_t value)
{
    register volatile uint32_t *o0 __asm__("o0") = p;
    register uint32_t o1 __asm__("o1") = expected;
    register uint32_t o2 __asm__("o2") = value;
    /* o2 carries in the value to store and carries out the memory word found. The registers are
       fixed because the encoded word names o0, o1 and o2. */
    __asm__ volatile(".word 0xd5e20169" : "+r"(o2) : "r"(o0), "r"(o1) : "memory");
    return o2;
}

int main(void)
{
    uint32_t old;
    /* Byte 1 of the big-endian word is its 0x11 byte. The first ldstub returns 11 and leaves
       00ff2233; the second finds ff. */
    __asm__ volatile("ldstub [%1], %0" : "=r"(old) : "r"((volatile char *)&lock_word + 1) : "memory");
    printf("ldstub %02x %08x\n", old, lock_word);
    __asm__ volatile("ldstub [%1], %0" : "=r"(old) : "r"((volatile char *)&lock_word + 1) : "memory");
    printf("ldstub %02x %08x\n", old, lock_word);

    uint32_t v = 0x12345678u;
    /* The register and the memory word trade places: v becomes aaaa5555 and swap_word becomes
       12345678. */
    __asm__ volatile("swap [%1], %0" : "+r"(v) : "r"(&swap_word) : "memory");
    printf("swap %08x %08x\n", v, swap_word);

    /* The first casa finds 5, stores 9 and returns 5. The second expects 5 but finds 9, so it
       stores nothing and returns 9. */
    old = casa(&cas_word, 5, 9);
    printf("casa %u %u\n", old, cas_word);
    old = casa(&cas_word, 5, 11);
    printf("casa %u %u\n", old, cas_word);
    return 0;
}
