/* Ends with exit code 3: a normal exit, but not a successful one. */
#include "ziro_rt.h"

int main(void)
{
    printf("leaving with 3\n");
    return 3;
}
