// The program's configuration: the words of the configuration file followed by the
// command-line words (the merged argument list), parsed in phases so that verbosity, the
// log file, the configuration file and the chip preset take effect before the rest; the rc
// file that runs at start-up; and the text form of the merged list (ziro_args).
#pragma once
#include "lib/ui/cmdline/cmdline.h"

// The option sets, named after the program.
extern cmdline_ctx *option_set_all;        // every option; parsed last, on what is left
extern cmdline_ctx *option_set_verbosity;  // "-v", "-vv", "-log", "-logfile"
extern cmdline_ctx *option_set_config;     // "-cfg"
extern cmdline_ctx *option_set_phase4;
extern cmdline_ctx *option_set_presets;  // "-tarnelrc"

// An option-registration function: registers its options into the set when the phase is
// one of its own; 0, or 1 after a failed registration (with its message).
using optionssect_fn = int (*)(cmdline_ctx *set, int phase);
// Every registration function, in registration order.
extern const optionssect_fn optionssect[];
extern const int optionssect_count;

// "-cfg": the last one given; freed when config_parse_options ends.
extern char *config_file_name;
// The merged argument list, kept for the whole run (device models read it).
extern int merged_argc;
extern char **merged_argv;
// argv_join_quoted of the merged list: the value of ziro_args.
extern char *startup_args_text;
// The rc file found at program start, until it has been logged.
extern char *rc_file_path;

// Finds ~/.zirorc and makes its source command the first start-up command; the path or null.
char *rc_file_load();
// "~" and "~/..." with the home folder; any other path is copied unchanged.
char *expand_home(const char *path);
// The home folder as a heap text, or null.
char *home_dir();
// The whole file as a heap text, or null after a message.
char *file_read_all(const char *path);
// Splits a configuration file into words: 0 with a new array of heap words, or 1 after a
// message.
int string_tokenize(const char *text, int *count, char ***words);
// The words joined by blanks, each quoted so that string_tokenize gives it back.
char *argv_join_quoted(int count, char *const *words);

// Parses the configuration file and the command line in phases: 0, or nonzero after a
// message.
int config_parse_options(const char *program_name, int argc, char **argv);
// Whether the option can join the start-up options: 0, or the error code of its addition
// to a set that holds every start-up option (a name taken already is CMDLINE_ERR_DUPLICATE).
int config_option_check(cmdline_option *option);
// cmdline_parse on the set, printing its error for start-up.
int startup_option_error_print(cmdline_ctx *set, cmdline_args *words);
// The extra-help hook of the option list: prints nothing.
void options_extra_help_none();
// Frees the option sets, the merged list and the texts above (the exit clean-up frees the
// merged list; tests free everything).
void config_free_merged_args();
void config_cleanup();
