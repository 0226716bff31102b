/* Stack frames for the backtrace and register commands. main runs the
   scenario that `scenario` names and ends in a loop that never returns, so
   that a run of enough instructions always stops at the same place:
     1  main -> outer -> leaf_spin            (a leaf function at frame 0)
     2  main -> outer_nonleaf -> nonleaf_spin (a function with a SAVE at frame 0)
     3  main -> recurse x 150 -> nonleaf_spin (a deep recursion)
     4  main -> trap_caller -> trap_now       (a trap handler with traps off)
     5  main -> regs_fill_spin                (every register holds a known value)
   The test writes `scenario` with wmem before it runs the program. */
#include "ziro_rt.h"

volatile int scenario = 1;
volatile unsigned counter;
volatile int sink;

/* Text for the memory views. */
const char memory_text[] = "ziro views memory\nline\ttwo\0after NUL";

/* f0-f31 as the FPU test shows them: plain values, a denormal, zero and
   the halves of doubles. */
const uint32_t fpu_values[32] = {
    0x3fc00000, 0xc0100000, 0x501502f9, 0x00000001, 0x00000000, 0x80000000, 0x7f800000, 0x3eaaaaab,
    0x3ff00000, 0x00000000, 0x400921fb, 0x54442d18, 0x00000000, 0x00000001, 0xc0000000, 0x00000000,
    0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555, 0x66666666, 0x77777777, 0x88888888,
    0x40490fdb, 0x42280000, 0xbf800000, 0x3f000000, 0x00400000, 0x00800000, 0x7fc00000, 0xff800000,
};

void fpu_fill(const uint32_t *values);
void regs_fill_spin(void);
void trap_now(void);

__attribute__((noinline)) void touch(void) { counter++; }

__attribute__((noinline)) void leaf_spin(void) { __asm__ volatile("1: ba 1b\n\t nop"); }

__attribute__((noinline)) void nonleaf_spin(void) {
  touch();
  __asm__ volatile("1: ba 1b\n\t nop");
}

__attribute__((noinline)) void outer(void) {
  leaf_spin();
  touch();
}

__attribute__((noinline)) void outer_nonleaf(void) {
  nonleaf_spin();
  touch();
}

__attribute__((noinline)) int recurse(int n) {
  if (n == 0) {
    nonleaf_spin();
    return 0;
  }
  int r = recurse(n - 1);
  sink = r;
  return r + 1;
}

__attribute__((noinline)) void trap_caller(void) {
  trap_now();
  touch();
}

int main(void) {
  fpu_fill(fpu_values);
  switch (scenario) {
    case 1: outer(); break;
    case 2: outer_nonleaf(); break;
    case 3: recurse(150); break;
    case 4: trap_caller(); break;
    case 5: regs_fill_spin(); break;
    default: break;
  }
  return 0;
}
