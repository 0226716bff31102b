/* A data set that does not fit the data cache, for the simulator benchmark:
   arrays in SDRAM several times the cache's size, read in sequence and with
   a stride, chased as a linked list, copied byte by byte and counted in a
   histogram; prints a checksum. */
#include "ziro_rt.h"

#define SDRAM_BASE 0x60000000u
#define WORDS (64 * 1024 / 4) /* 64 KiB of words */
#define NODES 4096
#define BYTES (16 * 1024)
#define BINS 8192
#define ROUNDS 6

struct node {
    struct node *next;
    uint32_t value;
};

static uint32_t *const words = (uint32_t *)SDRAM_BASE;
static struct node *const nodes = (struct node *)(SDRAM_BASE + 0x10000);
static uint8_t *const src = (uint8_t *)(SDRAM_BASE + 0x20000);
static uint8_t *const dst = (uint8_t *)(SDRAM_BASE + 0x30000);
static uint16_t *const bins = (uint16_t *)(SDRAM_BASE + 0x40000);

static uint32_t next_random(uint32_t *state)
{
    *state = *state * 1103515245u + 12345u;
    return *state >> 8;
}

static void fill(uint32_t seed)
{
    for (uint32_t i = 0; i < WORDS; i++)
        words[i] = i * 2654435761u + seed;
    /* A permutation walk: node i links to node (i * 1031) mod NODES. */
    for (uint32_t i = 0; i < NODES; i++) {
        nodes[i].next = &nodes[(i * 1031u + 7u) % NODES];
        nodes[i].value = i ^ seed;
    }
    for (uint32_t i = 0; i < BYTES; i++)
        src[i] = (uint8_t)(i * 13u + seed);
    for (uint32_t i = 0; i < BINS; i++)
        bins[i] = 0;
}

static uint32_t sum_sequential(void)
{
    uint32_t s = 0;
    for (uint32_t i = 0; i < WORDS; i++)
        s += words[i];
    return s;
}

static uint32_t sum_strided(void)
{
    uint32_t s = 0;
    for (uint32_t start = 0; start < 16; start++)
        for (uint32_t i = start; i < WORDS; i += 16)
            s ^= words[i] + i;
    return s;
}

static uint32_t chase(void)
{
    uint32_t s = 0;
    const struct node *n = &nodes[0];
    for (uint32_t i = 0; i < NODES; i++) {
        s += n->value;
        n = n->next;
    }
    return s;
}

static uint32_t copy_bytes(void)
{
    for (uint32_t i = 0; i < BYTES; i++)
        dst[i] = src[BYTES - 1 - i];
    uint32_t s = 0;
    for (uint32_t i = 0; i < BYTES; i += 64)
        s += dst[i];
    return s;
}

static uint32_t histogram(uint32_t seed)
{
    uint32_t state = seed;
    for (uint32_t i = 0; i < 4 * BINS; i++)
        bins[next_random(&state) % BINS]++;
    uint32_t s = 0;
    for (uint32_t i = 0; i < BINS; i += 32)
        s += bins[i];
    return s;
}

int main(void)
{
    uint32_t sum = 0;
    for (uint32_t r = 0; r < ROUNDS; r++) {
        fill(r);
        sum += sum_sequential();
        sum += sum_strided();
        sum += chase();
        sum += copy_bytes();
        sum += histogram(r + 1);
    }
    printf("bigdata %08x\n", sum);
    return 0;
}
