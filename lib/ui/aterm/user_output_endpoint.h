// The terminal endpoint of library mode: every terminal's output goes to the
// user output callback of the output routes; there is no input.
#pragma once

#include "lib/ui/aterm/aterm.h"

extern aterm_endpoint user_output_endpoint;  // "User output redirection"

int user_output_open(void *user);  // 4: input disabled, with the warning
int user_output_write(void *user, int length, const char *text);
