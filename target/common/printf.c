/* A small printf for target programs: enough for tests and examples,
   with no heap and no floating point. */
#include "ziro_rt.h"

/* One output path for both UART 0 and a buffer, so format only ever calls sink_put. */
struct sink {
    char *buf;   /* 0: UART 0 */
    size_t size; /* room in buf, terminator included */
    /* Counting past the room lets snprintf return the length the whole output would have had. */
    size_t len;  /* characters produced, also past the room */
};

static void sink_put(struct sink *s, char c)
{
    if (s->buf == 0)
        uart_putc(c);
    else if (s->len + 1 < s->size)
        s->buf[s->len] = c;
    s->len++;
}

static void sink_pad(struct sink *s, char c, int n)
{
    /* A zero or negative n writes nothing, so callers pass width minus length without clamping. */
    for (; n > 0; n--)
        sink_put(s, c);
}

/* Digits of v in base, least significant first; returns the count. */
static int to_digits(char *out, unsigned long long v, unsigned base, int upper)
{
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    int n = 0;
    /* A value that fits in 32 bits never reaches the 64-bit division helpers. */
    if ((v >> 32) == 0) {
        /* 32-bit values stay on the hardware divider. */
        uint32_t w = (uint32_t)v;
        do {
            out[n++] = digits[w % base];
            w /= base;
        } while (w != 0);
        return n;
    }
    do {
        out[n++] = digits[v % base];
        v /= base;
    } while (v != 0);
    return n;
}

static void put_number(struct sink *s, unsigned long long v, unsigned base, int negative,
                       int upper, int width, int zero, int left, const char *prefix)
{
    /* 24 bytes hold the longest case, a 64-bit value in octal, which has 22 digits. */
    char digits[24];
    int n = to_digits(digits, v, base, upper);
    int extra = (negative ? 1 : 0) + (int)strlen(prefix);
    /* For "%6d" of -42: n = 2, extra = 1, pad = 3. When the number is wider than the width, pad
       goes negative and nothing is padded. */
    int pad = width - n - extra;
    /* Spaces go before the sign, zeros after the sign and prefix: "%5d" of -42 gives "  -42" and
       "%05d" gives "-0042". The '-' flag overrides '0'. */
    if (!left && !zero)
        sink_pad(s, ' ', pad);
    if (negative)
        sink_put(s, '-');
    while (*prefix != '\0')
        sink_put(s, *prefix++);
    if (!left && zero)
        sink_pad(s, '0', pad);
    while (n > 0)
        sink_put(s, digits[--n]);
    if (left)
        sink_pad(s, ' ', pad);
}

static void format(struct sink *s, const char *fmt, va_list ap)
{
    for (; *fmt != '\0'; fmt++) {
        if (*fmt != '%') {
            sink_put(s, *fmt);
            continue;
        }
        fmt++;
        int left = 0, zero = 0, width = 0, longs = 0;
        for (;; fmt++) {
            if (*fmt == '-')
                left = 1;
            else if (*fmt == '0')
                zero = 1;
            else
                break;
        }
        /* A width from the arguments; a negative one left-justifies with its magnitude, as C's
           printf does. */
        if (*fmt == '*') {
            width = va_arg(ap, int);
            if (width < 0) {
                left = 1;
                width = -width;
            }
            fmt++;
        }
        while (*fmt >= '0' && *fmt <= '9')
            width = width * 10 + (*fmt++ - '0');
        /* Any number of 'l' is accepted: one reads a long, two or more a long long. */
        while (*fmt == 'l') {
            longs++;
            fmt++;
        }
        unsigned long long u;
        long long v;
        switch (*fmt) {
        case 'd':
        case 'i':
            v = longs >= 2 ? va_arg(ap, long long) : (long long)va_arg(ap, long);
            /* The magnitude is taken in unsigned arithmetic, so the most negative long long gives
               2^63 without signed overflow. */
            u = v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
            put_number(s, u, 10, v < 0, 0, width, zero, left, "");
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            u = longs >= 2 ? va_arg(ap, unsigned long long) : (unsigned long long)va_arg(ap, unsigned long);
            put_number(s, u, *fmt == 'u' ? 10 : *fmt == 'o' ? 8 : 16, 0, *fmt == 'X', width, zero, left, "");
            break;
        case 'p':
            u = (uintptr_t)va_arg(ap, void *);
            put_number(s, u, 16, 0, 0, width, zero, left, "0x");
            break;
        case 'c': {
            /* A char argument arrives promoted to int, so it is read as int. */
            char c = (char)va_arg(ap, int);
            if (!left)
                sink_pad(s, ' ', width - 1);
            sink_put(s, c);
            if (left)
                sink_pad(s, ' ', width - 1);
            break;
        }
        case 's': {
            const char *str = va_arg(ap, const char *);
            if (str == 0)
                str = "(null)";
            int n = (int)strlen(str);
            if (!left)
                sink_pad(s, ' ', width - n);
            while (*str != '\0')
                sink_put(s, *str++);
            if (left)
                sink_pad(s, ' ', width - n);
            break;
        }
        case '%':
            sink_put(s, '%');
            break;
        /* A '%' at the end of fmt stops here; otherwise the loop's fmt++ would step past the
           terminator. */
        case '\0':
            return;
        default:
            /* Unknown conversions are shown as written. */
            sink_put(s, '%');
            sink_put(s, *fmt);
            break;
        }
    }
}

int vprintf(const char *fmt, va_list ap)
{
    /* A null buf sends every character to UART 0. The size is then unused. */
    struct sink s = {0, 0, 0};
    format(&s, fmt, ap);
    return (int)s.len;
}

int printf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vprintf(fmt, ap);
    va_end(ap);
    return n;
}

int vsnprintf(char *buf, size_t size, const char *fmt, va_list ap)
{
    char dummy;
    /* With size 0 the buffer may be null. Pointing at dummy keeps the sink off the UART, and len +
       1 < 0 never holds, so nothing is stored. */
    struct sink s = {size != 0 ? buf : &dummy, size, 0};
    format(&s, fmt, ap);
    if (size != 0)
        buf[s.len < size ? s.len : size - 1] = '\0';
    return (int)s.len;
}

int snprintf(char *buf, size_t size, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}
