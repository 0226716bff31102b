/* The memory and string functions the compiler and the programs expect. */
#include "ziro_rt.h"

void *memset(void *dst, int c, size_t n)
{
    unsigned char *d = dst;
    unsigned char b = (unsigned char)c;
    /* Byte stores run until d is word-aligned, then whole words are stored. */
    while (n != 0 && ((uintptr_t)d & 3u) != 0) {
        *d++ = b;
        n--;
    }
    /* Copies the byte into all four byte lanes: 0xab gives 0xabababab. */
    uint32_t w = b * 0x01010101u;
    for (; n >= 4; n -= 4, d += 4)
        *(uint32_t *)(void *)d = w;
    while (n-- != 0)
        *d++ = b;
    return dst;
}

void *memcpy(void *dst, const void *src, size_t n)
{
    unsigned char *d = dst;
    const unsigned char *s = src;
    /* Word copies happen only when both pointers are word-aligned. Otherwise every byte is copied
       singly, even if they could be aligned together. */
    if ((((uintptr_t)d | (uintptr_t)s) & 3u) == 0) {
        for (; n >= 4; n -= 4, d += 4, s += 4)
            *(uint32_t *)(void *)d = *(const uint32_t *)(const void *)s;
    }
    while (n-- != 0)
        *d++ = *s++;
    return dst;
}

void *memmove(void *dst, const void *src, size_t n)
{
    unsigned char *d = dst;
    const unsigned char *s = src;
    /* When dst is below src or the ranges don't overlap, a forward copy reads each source byte
       before it is overwritten. Otherwise the copy runs backward from the end. */
    if (d <= s || d >= s + n)
        return memcpy(dst, src, n);
    while (n-- != 0)
        d[n] = s[n];
    return dst;
}

int memcmp(const void *a, const void *b, size_t n)
{
    const unsigned char *x = a;
    const unsigned char *y = b;
    for (; n != 0; n--, x++, y++) {
        /* Bytes compare as unsigned char, and only -1, 0 or 1 is returned. */
        if (*x != *y)
            return *x < *y ? -1 : 1;
    }
    return 0;
}

size_t strlen(const char *s)
{
    const char *p = s;
    while (*p != '\0')
        p++;
    return (size_t)(p - s);
}

int strcmp(const char *a, const char *b)
{
    while (*a != '\0' && *a == *b) {
        a++;
        b++;
    }
    /* The difference of the first unequal bytes, as unsigned char. Its sign gives the order. */
    return (unsigned char)*a - (unsigned char)*b;
}

char *strcpy(char *dst, const char *src)
{
    char *d = dst;
    while ((*d++ = *src++) != '\0') {
    }
    return dst;
}
