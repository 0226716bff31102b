// Breakpoints and watchpoints of the processors. Start-up allocates their
// tables; the commands and the debugger link that set them come later.
#pragma once

// 0, or 1 after a message when the tables cannot be allocated.
int breakpoints_init();
