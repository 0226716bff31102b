// What start-up keeps between the options and the console: the start-up commands, the
// image and symbol files named on the command line, and the settings that only start-up
// and the console read.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// argv[0], for the option sets' names.
extern std::string program_name;

// Tcl commands run once the console exists, joined with "; ": the rc file's, then "-e" and
// "-c" in their order, then "gdb".
void startup_command_append(const char *text);
// The joined commands, or null when there are none.
const char *startup_commands_text();
void startup_commands_clear();

// File names given on the command line without an option, in order.
extern std::vector<std::string> image_files;
// "-sym": a heap text, or null.
extern char *symbol_file_name;

struct startup_settings {
  int batch_mode = 0;         // "-batch": run the start-up commands and quit
  int profiling = 0;          // "-pr": profile from start-up with the period 1000
  int32_t gdb_port = 0;       // "-gdb": port of a debugger server started at start-up, 0 none
  int fpu_model_flag = 0;     // 1 "-qvfpu": the QVFPU model; 0 "-qvfpulite" or none: default
  int tcl_worker_thread = 0;  // "-tclwt" (library mode)
  // Stored; nothing reads them.
  int cmdbg = 0;      // "-cmdbg"
  int nosymbols = 0;  // "-nosymbols"
  int wrst = 0;       // "-wrst"
  int wrp = 0;        // "-wrp"
};
extern startup_settings startup_config;

// Forgets the commands, the file names and the settings.
void startup_state_clear();
