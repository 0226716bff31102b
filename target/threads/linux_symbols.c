/* Not Linux: a program that carries the symbols by which a Linux image is
   recognised ("linux_sparc_syscall", with "trapbase_cpu0" on SMP kernels, or
   "linux_bss_init" alone). */
#include "ziro_rt.h"

volatile unsigned counter;

__attribute__((noinline)) void linux_bss_init(void) { counter++; }

#ifdef WITH_SYSCALL
uint32_t trapbase_cpu0[4];

__attribute__((noinline)) void linux_sparc_syscall(void) {
    counter++;
    trapbase_cpu0[0] = counter;
}
#endif

int main(void) {
    linux_bss_init();
#ifdef WITH_SYSCALL
    linux_sparc_syscall();
#endif
    return 0;
}
