/* A CPU-bound integer mix for the simulator benchmark: CRC-32, a sieve,
   a small matrix multiply and recursive calls, repeated; prints a checksum. */
#include "ziro_rt.h"

#define ROUNDS 40
#define SIEVE_N 4096
#define MAT_N 12
#define BUF_N 2048

static unsigned char buffer[BUF_N];
static unsigned char sieve_flags[SIEVE_N];
static int ma[MAT_N][MAT_N], mb[MAT_N][MAT_N], mc[MAT_N][MAT_N];

static uint32_t crc32(const unsigned char *p, unsigned n)
{
    uint32_t crc = 0xffffffffu;
    while (n--) {
        crc ^= *p++;
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xedb88320u & -(crc & 1));
    }
    return ~crc;
}

static unsigned sieve(void)
{
    unsigned count = 0;
    memset(sieve_flags, 1, sizeof sieve_flags);
    for (unsigned i = 2; i < SIEVE_N; i++) {
        if (!sieve_flags[i])
            continue;
        count++;
        for (unsigned j = i + i; j < SIEVE_N; j += i)
            sieve_flags[j] = 0;
    }
    return count;
}

static int matmul(void)
{
    for (int i = 0; i < MAT_N; i++)
        for (int j = 0; j < MAT_N; j++) {
            int s = 0;
            for (int k = 0; k < MAT_N; k++)
                s += ma[i][k] * mb[k][j];
            mc[i][j] = s;
        }
    int trace = 0;
    for (int i = 0; i < MAT_N; i++)
        trace += mc[i][i];
    return trace;
}

static unsigned __attribute__((noinline)) calls(unsigned n)
{
    return n < 2 ? 1 : calls(n - 1) + calls(n - 2) + (n & 3);
}

int main(void)
{
    uint32_t sum = 0;
    for (unsigned i = 0; i < BUF_N; i++)
        buffer[i] = (unsigned char)(i * 7 + 3);
    for (int i = 0; i < MAT_N; i++)
        for (int j = 0; j < MAT_N; j++) {
            ma[i][j] = i + j;
            mb[i][j] = i - j;
        }
    for (int r = 0; r < ROUNDS; r++) {
        buffer[r] ^= (unsigned char)r;
        sum += crc32(buffer, BUF_N / 4);
        sum += sieve();
        sum += (uint32_t)matmul();
        sum += calls(14);
        sum += (uint32_t)(r * 1000) / 7u;
    }
    printf("intmix %08x\n", sum);
    return 0;
}
