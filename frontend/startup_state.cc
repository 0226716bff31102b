/*
 * Keeps the start-up globals and builds the start-up command text on the heap, one command after
 * another. startup_state_clear frees that text and the symbol name, and resets the settings to
 * their defaults.
 */
#include "frontend/startup_state.h"

#include <cstdlib>

#include "lib/util/format.h"

std::string program_name;
std::vector<std::string> image_files;
char *symbol_file_name = nullptr;
startup_settings startup_config;

namespace {
char *startup_commands = nullptr;
}

void startup_command_append(const char *text) {
  if (!text) return;
  // A null or empty text takes the first command without the "; " separator.
  if (!startup_commands || !*startup_commands)
    append_format(&startup_commands, "%s", text);
  else
    append_format(&startup_commands, "; %s", text);
}

const char *startup_commands_text() { return startup_commands; }

void startup_commands_clear() {
  std::free(startup_commands);
  startup_commands = nullptr;
}

void startup_state_clear() {
  startup_commands_clear();
  image_files.clear();
  std::free(symbol_file_name);
  symbol_file_name = nullptr;
  startup_config = startup_settings{};
}
