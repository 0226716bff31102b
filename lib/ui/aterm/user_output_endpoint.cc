// Terminal output handed to the library user's output callback.
#include "lib/ui/aterm/user_output_endpoint.h"

#include <cstring>

#include "core/output.h"

// Only the open and write slots are filled; every other slot is null.
aterm_endpoint user_output_endpoint = {
    nullptr, "User output redirection", user_output_open, nullptr, nullptr,
    nullptr, user_output_write,
};

int user_output_open(void *) { return ATERM_OPEN_NO_INPUT_WARN; }

int user_output_write(void *, int length, const char *text) {
  if (!text) return 0;
  // A negative length means the text ends at its NUL: with -1 and "ok", length becomes 2.
  if (length < 0) length = static_cast<int>(std::strlen(text));
  if (!user_output_callback) return 0;
  return user_output_callback(user_output_data, text, length);
}
