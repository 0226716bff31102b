/* The kernels of the integer mix: CRC-32, a sieve, a small matrix multiply
   and recursive calls, on one set of data; one round of them returns a sum. */
#ifndef INTMIX_KERNELS_H
#define INTMIX_KERNELS_H

#include "ziro_rt.h"

#define SIEVE_N 4096
#define MAT_N 12
#define BUF_N 2048

/* All working data sits in one struct that every kernel takes by pointer. */
struct intmix_data {
    unsigned char buffer[BUF_N];
    unsigned char sieve_flags[SIEVE_N];
    int ma[MAT_N][MAT_N], mb[MAT_N][MAT_N], mc[MAT_N][MAT_N];
};

static uint32_t crc32(const unsigned char *p, unsigned n)
{
    uint32_t crc = 0xffffffffu;
    while (n--) {
        crc ^= *p++;
        /* Bitwise reflected CRC-32 with no table: -(crc & 1) is all ones when the low bit is set,
           so the polynomial is XORed in without a branch. */
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xedb88320u & -(crc & 1));
    }
    return ~crc;
}

static unsigned sieve(struct intmix_data *d)
{
    unsigned count = 0;
    /* The flags are reset each call, so every round sieves again from scratch. */
    memset(d->sieve_flags, 1, sizeof d->sieve_flags);
    for (unsigned i = 2; i < SIEVE_N; i++) {
        if (!d->sieve_flags[i])
            continue;
        count++;
        /* Marking starts at 2i, so i itself stays set and counted. */
        for (unsigned j = i + i; j < SIEVE_N; j += i)
            d->sieve_flags[j] = 0;
    }
    return count;
}

static int matmul(struct intmix_data *d)
{
    for (int i = 0; i < MAT_N; i++)
        for (int j = 0; j < MAT_N; j++) {
            int s = 0;
            for (int k = 0; k < MAT_N; k++)
                s += d->ma[i][k] * d->mb[k][j];
            d->mc[i][j] = s;
        }
    int trace = 0;
    for (int i = 0; i < MAT_N; i++)
        trace += d->mc[i][i];
    return trace;
}

static unsigned __attribute__((noinline)) calls(unsigned n)
{
    /* noinline keeps each level a real call, so the recursion to depth 14 runs through register
       window save and restore. */
    return n < 2 ? 1 : calls(n - 1) + calls(n - 2) + (n & 3);
}

static void intmix_init(struct intmix_data *d)
{
    for (unsigned i = 0; i < BUF_N; i++)
        d->buffer[i] = (unsigned char)(i * 7 + 3);
    for (int i = 0; i < MAT_N; i++)
        for (int j = 0; j < MAT_N; j++) {
            d->ma[i][j] = i + j;
            d->mb[i][j] = i - j;
        }
}

static uint32_t intmix_rounds(struct intmix_data *d, int rounds)
{
    uint32_t sum = 0;
    for (int r = 0; r < rounds; r++) {
        /* Changing byte r makes each round's CRC input differ. Only the first BUF_N / 4 bytes are
           checksummed, so only rounds below 512 change the CRC this way. */
        d->buffer[r] ^= (unsigned char)r;
        sum += crc32(d->buffer, BUF_N / 4);
        sum += sieve(d);
        sum += (uint32_t)matmul(d);
        sum += calls(14);
        /* sum wraps modulo 2^32 across rounds. */
        sum += (uint32_t)(r * 1000) / 7u;
    }
    return sum;
}

#endif
