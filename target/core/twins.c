/* The same branch and call words at two addresses 16 KiB apart, run in turn:
   each word goes where its own address says. Each twin returns its own
   number plus ten times the number of the subroutine its call reached. */
#include "ziro_rt.h"

unsigned twin_a(void);
unsigned twin_b(void);

#define TWIN(name, id)                \
    "\t.global " name "\n"            \
    "\t.type " name ", #function\n"   \
    name ":\n"                        \
    "\tmov %o7, %g1\n"                \
    "\tcmp %g0, %g0\n"                \
    "\tbe 1f\n"                       \
    "\tnop\n"                         \
    "\tmov 9, %o0\n"                  \
    "1:\tba 2f\n"                     \
    "\tnop\n"                         \
    "\tmov 9, %o0\n"                  \
    "2:\tcall 3f\n"                   \
    "\tnop\n"                         \
    "\tmov %g1, %o7\n"                \
    "\tretl\n"                        \
    "\tadd %o0, " id ", %o0\n"        \
    "3:\tretl\n"                      \
    "\tmov " id "0, %o0\n"

__asm__("\t.text\n"
        "\t.align 64\n"
        TWIN("twin_a", "1")
        "\t. = twin_a + 0x4000\n"
        TWIN("twin_b", "2"));

int main(void)
{
    unsigned sum = 0;
    for (int i = 0; i < 100; i++)
        sum += twin_a() * 3 + twin_b();
    printf("twins %u %u\nsum %u\n", twin_a(), twin_b(), sum);
    return 0;
}
