/* A program for the debugger sessions. Its data holds every byte that binary
   memory writes must escape, so that a load exercises the escapes. */
#include "ziro_rt.h"

const unsigned char escaped[] = {'$', '#', '}', '*', 0x03, 0x7d, 0x23, 0x24, 0x2a, 0};
int counter = 3;

__attribute__((noinline)) int add_escaped(int n)
{
    int sum = n;
    for (int i = 0; escaped[i]; i++)
        sum += escaped[i];
    return sum;
}

int main(void)
{
    counter = add_escaped(counter);
    printf("counter %d\n", counter);
    return 0;
}
