/* Where the start-up code put the stack: main's frame pointer is the top
   less the start-up frame's 96 bytes. */
#include "ziro_rt.h"

int main(void)
{
    printf("stack top 0x%08x\n", (unsigned)(uintptr_t)__builtin_frame_address(0) + 96u);
    return 0;
}
