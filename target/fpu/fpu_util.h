/* FSR access and single/double operations on raw bit patterns for the FPU
   test programs. Values travel through memory so that the compiler never
   computes with them itself. */
#ifndef ZIRO_FPU_UTIL_H
#define ZIRO_FPU_UTIL_H

#include "ziro_rt.h"

#define FSR_RD_SHIFT 30
#define FSR_TEM_SHIFT 23
#define FSR_FTT(fsr) (((fsr) >> 14) & 7u)
#define FSR_QNE(fsr) (((fsr) >> 13) & 1u)
#define FSR_FCC(fsr) (((fsr) >> 10) & 3u)
#define FSR_AEXC(fsr) (((fsr) >> 5) & 0x1fu)
#define FSR_CEXC(fsr) ((fsr) & 0x1fu)

static inline uint32_t fsr_get(void)
{
    uint32_t v;
    __asm__ volatile("st %%fsr, %0" : "=m"(v) : : "memory");
    return v;
}

static inline void fsr_set(uint32_t v)
{
    __asm__ volatile("ld %0, %%fsr\n\tnop" : : "m"(v) : "memory");
}

/* FSR with the given rounding direction and trap enables, flags clear. */
static inline void fsr_mode(uint32_t rd, uint32_t tem)
{
    fsr_set((rd << FSR_RD_SHIFT) | (tem << FSR_TEM_SHIFT));
}

/* One single-precision FPop on %f0 (rs1) and %f1 (rs2) into %f2. */
#define FPOP_S(name, insn)                                                    \
    static inline uint32_t name(uint32_t a, uint32_t b)                       \
    {                                                                         \
        volatile uint32_t in[2] = {a, b}, out;                                \
        __asm__ volatile("ld [%1], %%f0\n\tld [%1 + 4], %%f1\n\t"             \
                         insn "\n\tst %%f2, %0"                               \
                         : "=m"(out) : "r"(in) : "f0", "f1", "f2", "memory"); \
        return out;                                                           \
    }

/* Double-precision forms: %f0-%f1 (rs1), %f2-%f3 (rs2) into %f4-%f5. */
#define FPOP_D(name, insn)                                                    \
    static inline uint64_t name(uint64_t a, uint64_t b)                       \
    {                                                                         \
        volatile uint64_t in[2] = {a, b}, out;                                \
        __asm__ volatile("ldd [%1], %%f0\n\tldd [%1 + 8], %%f2\n\t"           \
                         insn "\n\tstd %%f4, %0"                              \
                         : "=m"(out) : "r"(in)                                \
                         : "f0", "f1", "f2", "f3", "f4", "f5", "memory");     \
        return out;                                                           \
    }

/* Print helpers for 64-bit patterns. */
#define HI(x) ((uint32_t)((x) >> 32))
#define LO(x) ((uint32_t)(x))

#endif
