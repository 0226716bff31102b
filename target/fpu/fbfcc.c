/* Every FBfcc condition after FCMPs and FCMPd over ordered and unordered
   pairs (zeros of both signs, infinities, NaNs). Per pair one line: the taken
   mask of the 16 conditions, the outcome of their annulled forms (3 taken,
   1 taken with the slot annulled, 0 not taken with the slot annulled), fcc,
   and the cexc of FCMP and of FCMPE. */
#include "fpu_util.h"

/* Runs every value of one table against every value of the same table, in both orders, through
   FCMPs or FCMPd and each FBfcc condition, and prints one line per pair. The ALL macro expands to
   sixteen TAKEN and sixteen ANNULLED blocks. Each block reloads the operands and redoes the
   compare, so no block depends on the fcc left by another. After those, a plain compare supplies
   fcc and cexc, and a signalling compare supplies the second cexc. main masks every trap first, so
   invalid compares set cexc instead of trapping. */
static const uint32_t singles[] = {
    0x00000000u, 0x80000000u, 0x3f800000u, 0xbf800000u,
    0x7f800000u, 0xff800000u, 0x7fc00000u, 0x7f800001u,
};
static const uint64_t doubles[] = {
    0x0000000000000000ull, 0x8000000000000000ull, 0x3ff0000000000000ull,
    0xbff0000000000000ull, 0x7ff0000000000000ull, 0xfff0000000000000ull,
    0x7ff8000000000000ull, 0x7ff0000000000001ull,
};

/* The nop keeps the FBfcc from directly following the FCMP, which SPARC V8 does not allow. */
#define LOAD_S "ld [%1], %%f0\n\tld [%1 + 4], %%f1\n\tfcmps %%f0, %%f1\n\tnop\n\t"
#define LOAD_D "ldd [%1], %%f0\n\tldd [%1 + 8], %%f2\n\tfcmpd %%f0, %%f2\n\tnop\n\t"

/* Sets bit `bit` of mask to 1 when the branch is taken: the taken path reaches label 1 and moves
   1, while the fall-through runs ba 2f with mov 0 in its delay slot. */
#define TAKEN(load, cond, bit)                                               \
    do {                                                                     \
        uint32_t t;                                                          \
        __asm__ volatile(load "fb" cond " 1f\n\t nop\n\tba 2f\n\t mov 0, %0\n" \
                         "1:\tmov 1, %0\n2:"                                 \
                         : "=r"(t) : "r"(in)                                 \
                         : "f0", "f1", "f2", "f3", "memory");                \
        mask |= t << (bit);                                                  \
    } while (0)

/* t starts at 0, an executed delay slot adds 2 and the taken target adds 1. So a taken conditional
   branch gives 3, fba,a (taken with its slot annulled) gives 1, and any untaken annulled branch
   gives 0. */
#define ANNULLED(load, cond, slot)                                           \
    do {                                                                     \
        uint32_t t;                                                          \
        __asm__ volatile(load "mov 0, %0\n\tfb" cond ",a 1f\n\t add %0, 2, %0\n\t" \
                         "ba 2f\n\t nop\n1:\tadd %0, 1, %0\n2:"              \
                         : "=&r"(t) : "r"(in)                                \
                         : "f0", "f1", "f2", "f3", "memory");                \
        slot = t;                                                            \
    } while (0)

/* Both macro runs list the sixteen conditions in the same order, so bit i of mask and s[i] report
   the same condition. */
#define ALL(load)                                                            \
    TAKEN(load, "n", 0);   TAKEN(load, "ne", 1);   TAKEN(load, "lg", 2);   TAKEN(load, "ul", 3);   \
    TAKEN(load, "l", 4);   TAKEN(load, "ug", 5);   TAKEN(load, "g", 6);    TAKEN(load, "u", 7);    \
    TAKEN(load, "a", 8);   TAKEN(load, "e", 9);    TAKEN(load, "ue", 10);  TAKEN(load, "ge", 11);  \
    TAKEN(load, "uge", 12); TAKEN(load, "le", 13); TAKEN(load, "ule", 14); TAKEN(load, "o", 15);   \
    ANNULLED(load, "n", s[0]);   ANNULLED(load, "ne", s[1]);   ANNULLED(load, "lg", s[2]);         \
    ANNULLED(load, "ul", s[3]);  ANNULLED(load, "l", s[4]);    ANNULLED(load, "ug", s[5]);         \
    ANNULLED(load, "g", s[6]);   ANNULLED(load, "u", s[7]);    ANNULLED(load, "a", s[8]);          \
    ANNULLED(load, "e", s[9]);   ANNULLED(load, "ue", s[10]);  ANNULLED(load, "ge", s[11]);        \
    ANNULLED(load, "uge", s[12]); ANNULLED(load, "le", s[13]); ANNULLED(load, "ule", s[14]);       \
    ANNULLED(load, "o", s[15])

static void report(uint32_t mask, const uint32_t *s, uint32_t fcc,
                   uint32_t cexc, uint32_t cexce)
{
    /* Four hex digits: bit 0 is fbn and bit 15 is fbo. */
    printf("%04x ", mask);
    /* Each s[i] is 0, 1 or 3, so '0' + s[i] is a single digit and column i holds condition i. */
    for (int i = 0; i < 16; i++)
        putchar('0' + s[i]);
    /* fcc is the two-bit field (0 to 3); cexc and cexce are five-bit fields printed as two hex
       digits. */
    printf(" %u %02x %02x\n", fcc, cexc, cexce);
}

static void single_pair(uint32_t a, uint32_t b)
{
    /* volatile keeps the pair in memory where the loads read it: in[0] goes to %f0 as rs1 and
       in[1] to %f1 as rs2. */
    volatile uint32_t in[2] = {a, b};
    uint32_t mask = 0, s[16], fcc, cexc, cexce;
    ALL(LOAD_S);
    /* No other FP instruction follows this compare, so both FSR reads below see its fcc and cexc. */
    __asm__ volatile("ld [%0], %%f0\n\tld [%0 + 4], %%f1\n\tfcmps %%f0, %%f1\n\tnop"
                     : : "r"(in) : "f0", "f1", "memory");
    fcc = FSR_FCC(fsr_get());
    cexc = FSR_CEXC(fsr_get());
    /* FCMPEs also signals invalid on a quiet NaN, so cexce can differ from cexc only for unordered
       pairs. */
    __asm__ volatile("ld [%0], %%f0\n\tld [%0 + 4], %%f1\n\tfcmpes %%f0, %%f1\n\tnop"
                     : : "r"(in) : "f0", "f1", "memory");
    cexce = FSR_CEXC(fsr_get());
    printf("s %08x %08x ", a, b);
    report(mask, s, fcc, cexc, cexce);
}

static void double_pair(uint64_t a, uint64_t b)
{
    /* ldd needs 8-byte alignment, which uint64_t elements have. in[0] fills %f0-%f1 and in[1]
       fills %f2-%f3. */
    volatile uint64_t in[2] = {a, b};
    uint32_t mask = 0, s[16], fcc, cexc, cexce;
    ALL(LOAD_D);
    __asm__ volatile("ldd [%0], %%f0\n\tldd [%0 + 8], %%f2\n\tfcmpd %%f0, %%f2\n\tnop"
                     : : "r"(in) : "f0", "f1", "f2", "f3", "memory");
    fcc = FSR_FCC(fsr_get());
    cexc = FSR_CEXC(fsr_get());
    __asm__ volatile("ldd [%0], %%f0\n\tldd [%0 + 8], %%f2\n\tfcmped %%f0, %%f2\n\tnop"
                     : : "r"(in) : "f0", "f1", "f2", "f3", "memory");
    cexce = FSR_CEXC(fsr_get());
    /* Each 64-bit value is printed as its high and low words, since %08x takes 32 bits. */
    printf("d %08x%08x %08x%08x ", HI(a), LO(a), HI(b), LO(b));
    report(mask, s, fcc, cexc, cexce);
}

int main(void)
{
    /* Round to nearest with no trap enables, so signalling compares record invalid in cexc rather
       than trapping. */
    fsr_mode(0, 0);
    /* Eight values each way give 8 × 8 = 64 ordered pairs, including each value against itself. */
    for (unsigned i = 0; i < sizeof singles / sizeof singles[0]; i++)
        for (unsigned j = 0; j < sizeof singles / sizeof singles[0]; j++)
            single_pair(singles[i], singles[j]);
    for (unsigned i = 0; i < sizeof doubles / sizeof doubles[0]; i++)
        for (unsigned j = 0; j < sizeof doubles / sizeof doubles[0]; j++)
            double_pair(doubles[i], doubles[j]);
    return 0;
}
