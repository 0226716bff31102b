/* Compiled code of many shapes for the disassembler's round trip through the
 * assembler: leaf and non-leaf functions, every load and store width, integer
 * multiply and divide, 64-bit carries, bit operations, switch tables, loops,
 * floating point in single and double precision, structure copies. */
typedef unsigned int u32;
typedef unsigned long long u64;

/* Two doubles, so copying a pair in sum is a 16-byte structure copy. */
struct pair {
  double a;
  double b;
};

/* The fields go from one byte to eight, covering every load and store width and both signed and
   unsigned extension. With 8-byte alignment for wide, i sits at offset 8 and wide at 16 after four
   bytes of padding. */
struct record {
  signed char sc;
  unsigned char uc;
  short ss;
  unsigned short us;
  int i;
  u64 wide;
  struct pair p;
};

/* Volatile stores keep each result live, so no call is removed as unused. */
volatile int sink_int;
volatile double sink_double;
volatile float sink_float;
/* Volatile inputs stop the compiler from folding the calls to constants. */
volatile u32 input_u = 12345u;
volatile u32 input_d = 77u;
volatile int input_i = -7;
struct record records[4];

static int __attribute__((noinline, noclone)) leaf_add(int a, int b) { return a + b; }

static u32 __attribute__((noinline, noclone)) bits(u32 x, u32 y) {
  u32 r = (x & y) | (x ^ ~y);
  r ^= (x & ~y) | (y | ~x);
  r += x << 3;
  r -= y >> 5;
  r ^= (u32)((int)x >> 7);
  r |= 0xffff0000u;
  r &= 0x7ffffff0u;
  return r ^ 0xfffff000u;
}

/* The divisors are ORed with 1, 3 or 5, so they are odd and never zero whatever b and d are. */
static int __attribute__((noinline, noclone)) arith(int a, int b, u32 c, u32 d) {
  int r = a * b;
  r += a / (b | 1);
  r -= (int)(c / (d | 1));
  r += (int)(c * d);
  r += a % (b | 3);
  r += (int)(c % (d | 5));
  return r - 4095 + (a < b) + (c > d) + (a == -1) + (-a);
}

static u64 __attribute__((noinline, noclone)) wide_math(u64 a, u64 b) {
  u64 r = a + b;
  r -= (a >> 1);
  r += (b << 2);
  return r ^ (a & 0xffffffff00000000ull);
}

static u64 __attribute__((noinline, noclone)) widening(u32 a, u32 b) { return (u64)a * b; }

static long long __attribute__((noinline, noclone)) widening_signed(int a, int b) {
  return (long long)a * b;
}

/* Cases 0 to 7 are dense, so a jump table can be emitted. Over k = -2 to 9, main adds -1, -1, 17,
   4, -12, 1000, 308, -4096, 4095, 123456789, 1 and 1, which comes to 123458105. */
static int __attribute__((noinline, noclone)) classify(int x) {
  switch (x) {
    case 0: return 17;
    case 1: return leaf_add(x, 3);
    case 2: return -12;
    case 3: return 1000;
    case 4: return x * 77;
    case 5: return -4096;
    case 6: return 4095;
    case 7: return 123456789;
    default: return x < 0 ? -1 : 1;
  }
}

static double __attribute__((noinline, noclone)) fp_double(double a, double b, int n) {
  double r = a * b + a / (b + 1.0) - (double)n;
  if (r > a)
    r = -r;
  else if (r < b)
    r = r * 0.5;
  return r + (double)(int)(a * 3.0);
}

static float __attribute__((noinline, noclone)) fp_float(float a, float b, int n) {
  float r = a * b - b / (a + 2.0f) + (float)n;
  if (r >= a) r = -r;
  /* r != r holds only for a NaN. */
  if (r != r) r = 0.0f;
  return (float)((double)r * 1.5) + (r < 0.0f ? -r : r);
}

/* For k = 0 the record is sc -100, uc 200, ss -30000, us 60000, i 0 and wide 0. */
static void __attribute__((noinline, noclone)) fill(struct record *rec, int n) {
  for (int k = 0; k < n; k++) {
    rec[k].sc = (signed char)(k - 100);
    rec[k].uc = (unsigned char)(k + 200);
    rec[k].ss = (short)(k - 30000);
    rec[k].us = (unsigned short)(k + 60000);
    rec[k].i = k * 3;
    rec[k].wide = (u64)k << 33;
    rec[k].p.a = k;
    rec[k].p.b = -k;
  }
}

/* Each record adds 30100 + 7k from the small fields, plus k from wide >> 33, plus k from p.a and k
   from -p.b, so 30100 + 10k. For four records that is 120460. */
static int __attribute__((noinline, noclone)) sum(const struct record *rec, int n) {
  int s = 0;
  for (int k = 0; k < n; k++) {
    struct pair p = rec[k].p;
    s += rec[k].sc + rec[k].uc + rec[k].ss + rec[k].us + rec[k].i;
    s += (int)(rec[k].wide >> 33) + (int)p.a - (int)p.b;
  }
  return s;
}

/* recurse(0) = recurse(1) = 1, recurse(2) = 5, recurse(3) = 10, recurse(4) = 24, recurse(5) = 49,
   and recurse(6) = 6 + 49 + 48 = 103. */
static int __attribute__((noinline, noclone)) recurse(int n) {
  if (n <= 1) return 1;
  return n + recurse(n - 1) + recurse(n - 2) * 2;
}

static unsigned __attribute__((noinline, noclone)) string_len(const char *s) {
  unsigned n = 0;
  while (s[n]) n++;
  return n;
}

/* With n = 13, main copies the twelve letters of "disassembler" and its terminator, so string_len
   then returns 12. */
static void __attribute__((noinline, noclone)) copy_bytes(char *d, const char *s, unsigned n) {
  while (n--) *d++ = *s++;
}

int main(void) {
  char buf[32];
  fill(records, 4);
  sink_int = sum(records, 4);
  sink_int = arith(sink_int, input_i, input_u, input_d);
  sink_int = (int)bits((u32)sink_int, 0x1234u);
  sink_int = (int)wide_math((u64)sink_int << 20, 99u);
  sink_int += (int)(widening(input_u, input_d) >> 32) + (int)widening_signed(input_i, input_i);
  for (int k = -2; k < 10; k++) sink_int += classify(k);
  sink_double = fp_double(sink_int, 2.5, 3);
  sink_float = fp_float((float)sink_double, 0.25f, 7);
  sink_int += recurse(6);
  copy_bytes(buf, "disassembler", 13);
  sink_int += (int)string_len(buf);
  return 0;
}
