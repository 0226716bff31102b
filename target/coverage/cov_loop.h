/* The loop's start value, in a header: the first function the compiler emits
   for cov_loop.c, so the header comes first in the unit's file table. */
static inline int start_value(void) /* COV_HEADER_FN */
{
    return 0; /* COV_HEADER_BODY */
}
