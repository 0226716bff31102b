#include "debug/breakpoints.h"

// The processors' breakpoint arrays start empty; nothing sets one yet.
int breakpoints_init() { return 0; }
