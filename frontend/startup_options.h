// The start-up options: the registration functions of every option table and the handlers
// behind the options that do more than store a value.
#pragma once
#include <deque>

#include "lib/ui/cmdline/cmdline.h"

// Registration functions (the entries of optionssect): each registers its table into the
// set when the phase is one of its own; 0, or 1 after a failed registration.
int options_register_main(cmdline_ctx *set, int phase);               // phase 0
int options_register_verbosity(cmdline_ctx *set, int phase);          // phase 2
int options_register_cfg(cmdline_ctx *set, int phase);                // phase 3
int options_register_chip_presets(cmdline_ctx *set, int phase);       // phase 5
int options_register_uart_ports(cmdline_ctx *set, int phase);         // phase 1
int options_register_memctrl(cmdline_ctx *set, int phase);            // phase 0
int options_register_processor(cmdline_ctx *set, int phase);          // phases 0 and 1
int options_register_cache_replacement(cmdline_ctx *set, int phase);  // phase 0
int options_register_system(cmdline_ctx *set, int phase);             // phase 0

// Parse overrides: words taken after the option word, or -1 with the error slot set.
int option_startup_commands(cmdline_ctx *, cmdline_option *, cmdline_args *, void *);  // -e
int option_command_file(cmdline_ctx *, cmdline_option *, cmdline_args *, void *);      // -c
int option_set_value(cmdline_ctx *, cmdline_option *, cmdline_args *, void *);         // -set
int option_sourcebase(cmdline_ctx *, cmdline_option *, cmdline_args *, void *);
int option_log_file(cmdline_ctx *, cmdline_option *, cmdline_args *, void *);     // -log, -logfile
int option_gdb_address(cmdline_ctx *, cmdline_option *, cmdline_args *, void *);  // -gdbaddr
int option_config_file(cmdline_ctx *, cmdline_option *, cmdline_args *, void *);  // -cfg
int option_positional_file(cmdline_ctx *, cmdline_option *, cmdline_args *, void *);
int option_preset(cmdline_ctx *, cmdline_option *, cmdline_args *, void *);  // -tarnelrc
// Validate overrides.
int option_validate_file_exists(cmdline_ctx *, cmdline_option *, void *, cmdline_error_slot *);
int option_validate_host_port(cmdline_ctx *, cmdline_option *, void *, cmdline_error_slot *);

// Options that a host program registered (library mode): added to the set of every
// option at phase 0. A deque, so that a set keeps pointing at each one.
std::deque<cmdline_option> &user_options();
