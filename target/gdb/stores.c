/* A program for the debugger's watchpoints: one store of each kind into a
   watched word (byte, half word, both words of a double word, swap, ldstub),
   then an exit with code 3. The words start non-zero, in .data, so that the
   start-up code's clearing of .bss touches none of them. */
#include "ziro_rt.h"

volatile uint32_t byte_word = 1;
volatile uint32_t half_word = 1;
volatile uint32_t pair_low[2] __attribute__((aligned(8))) = {1, 1};
volatile uint32_t pair_high[2] __attribute__((aligned(8))) = {1, 1};
volatile uint32_t swap_word = 1;
volatile uint32_t ldstub_word = 1;
volatile double wide = 1.0;

static void store_double(volatile uint32_t *to)
{
    register uint32_t even __asm__("o4") = 0x12345678;
    register uint32_t odd __asm__("o5") = 0x87654321;
    __asm__ volatile("std %%o4, [%0]" : : "r"(to), "r"(even), "r"(odd) : "memory");
}

int main(void)
{
    __asm__ volatile("stb %1, [%0 + 3]" : : "r"(&byte_word), "r"(0x11) : "memory");
    __asm__ volatile("sth %1, [%0 + 2]" : : "r"(&half_word), "r"(0x2222) : "memory");
    store_double(pair_low);
    store_double(pair_high);
    uint32_t v = 7;
    __asm__ volatile("swap [%1], %0" : "+r"(v) : "r"(&swap_word) : "memory");
    __asm__ volatile("ldstub [%0], %%g0" : : "r"((volatile char *)&ldstub_word + 2) : "memory");
    wide = 2.0;
    return 3;
}
