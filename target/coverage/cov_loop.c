/* A known loop for the coverage writer: the loop body runs ten times, one
   branch never. The markers name the lines the test looks for. Built from
   PROM with unused functions removed by the linker. */
#include "ziro_rt.h"
#include "cov_loop.h"

volatile int sink;

int unused_helper(int x)
{
    return x * 7 + sink; /* COV_REMOVED */
}

static int triple(int v)
{
    return v * 3; /* COV_TRIPLE */
}

/* One line of several line records, each with branches of its own. */
static int pick(int v)
{
    return (v > 2 && v < 7) ? v * 2 : (v == 9 ? 1 : 0); /* COV_PICK */
}

int main(void)
{
    int total = start_value();
    int i;

    for (i = 0; i < 10; i++) {
        total += triple(i); /* COV_LOOP_BODY */
        sink = pick(i);
    }
    if (total == 12345) {
        sink = 1; /* COV_NEVER */
    }
    printf("total %d\n", total);
    return total == 135 ? 0 : 1;
}
