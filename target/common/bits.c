/* Bit-counting and byte-swap helpers behind __builtin_clz and friends:
   SPARC V8 has no instruction for them. Straight-line code, so that no
   idiom turns back into a call. */
#include <stdint.h>

int __clzsi2(uint32_t x);
int __ctzsi2(uint32_t x);
int __ffssi2(uint32_t x);
int __popcountsi2(uint32_t x);
int __paritysi2(uint32_t x);
uint32_t __bswapsi2(uint32_t x);
int __clzdi2(uint64_t x);
int __ctzdi2(uint64_t x);
int __ffsdi2(uint64_t x);
int __popcountdi2(uint64_t x);
int __paritydi2(uint64_t x);
uint64_t __bswapdi2(uint64_t x);

/* 32 for 0, where the builtin leaves it undefined. */
int __clzsi2(uint32_t x)
{
    /* Binary search over halves. For x = 0x00010000 the steps add 8, 4, 2 and 1, giving 15. */
    int n = 0;
    if (x == 0)
        return 32;
    if ((x & 0xffff0000u) == 0) { n += 16; x <<= 16; }
    if ((x & 0xff000000u) == 0) { n += 8; x <<= 8; }
    if ((x & 0xf0000000u) == 0) { n += 4; x <<= 4; }
    if ((x & 0xc0000000u) == 0) { n += 2; x <<= 2; }
    if ((x & 0x80000000u) == 0) { n += 1; }
    return n;
}

int __ctzsi2(uint32_t x)
{
    int n = 0;
    if (x == 0)
        return 32;
    /* Mirrors __clzsi2 from the low end. For example, 0x00000008 adds 2 and 1, giving 3. Zero
       gives 32. */
    if ((x & 0x0000ffffu) == 0) { n += 16; x >>= 16; }
    if ((x & 0x000000ffu) == 0) { n += 8; x >>= 8; }
    if ((x & 0x0000000fu) == 0) { n += 4; x >>= 4; }
    if ((x & 0x00000003u) == 0) { n += 2; x >>= 2; }
    if ((x & 0x00000001u) == 0) { n += 1; }
    return n;
}

int __ffssi2(uint32_t x)
{
    /* The result is one-based: 0x00000008 gives 4, and 0 gives 0. */
    return x == 0 ? 0 : __ctzsi2(x) + 1;
}

int __popcountsi2(uint32_t x)
{
    /* Counts bits in pairs, then in nibbles, then in bytes. The multiply sums all four byte counts
       into the top byte: 0x000000FF gives 8. */
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0f0f0f0fu;
    return (int)((x * 0x01010101u) >> 24);
}

int __paritysi2(uint32_t x)
{
    return __popcountsi2(x) & 1;
}

uint32_t __bswapsi2(uint32_t x)
{
    /* Reverses byte order: 0x11223344 becomes 0x44332211. */
    return (x >> 24) | ((x >> 8) & 0x0000ff00u) | ((x << 8) & 0x00ff0000u) | (x << 24);
}

int __clzdi2(uint64_t x)
{
    uint32_t h = (uint32_t)(x >> 32);
    /* Uses the high half when it is nonzero, else 32 plus the low count, so 0 gives 64. */
    return h != 0 ? __clzsi2(h) : 32 + __clzsi2((uint32_t)x);
}

int __ctzdi2(uint64_t x)
{
    uint32_t l = (uint32_t)x;
    /* Uses the low half when it is nonzero, else 32 plus the high count, so 0 gives 64. */
    return l != 0 ? __ctzsi2(l) : 32 + __ctzsi2((uint32_t)(x >> 32));
}

int __ffsdi2(uint64_t x)
{
    return x == 0 ? 0 : __ctzdi2(x) + 1;
}

int __popcountdi2(uint64_t x)
{
    return __popcountsi2((uint32_t)x) + __popcountsi2((uint32_t)(x >> 32));
}

int __paritydi2(uint64_t x)
{
    return __popcountdi2(x) & 1;
}

uint64_t __bswapdi2(uint64_t x)
{
    /* Swaps the two halves and reverses the bytes within each. */
    return ((uint64_t)__bswapsi2((uint32_t)x) << 32) | __bswapsi2((uint32_t)(x >> 32));
}
