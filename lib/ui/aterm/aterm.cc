#include "lib/ui/aterm/aterm.h"

// No terminals are attached yet.
void aterm_open_endpoints() {}
void aterm_close_endpoints() {}
void aterm_start(aterm_set *) {}
void aterm_stop(aterm_set *) {}
