// Phased option parsing: the option sets, the registration order, the rc file, the
// configuration file and the merged argument list.
#include "frontend/config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cpu_config.h"
#include "core/output.h"
#include "frontend/program.h"
#include "frontend/startup_options.h"
#include "frontend/startup_state.h"
#include "lib/ui/console/program_env.h"
#include "lib/ui/console/script_command.h"
#include "lib/util/argv.h"
#include "platform/host_files.h"
#include "system/machine.h"

// Created by config_parse_options and set back to null by free_sets.
cmdline_ctx *option_set_all = nullptr;
cmdline_ctx *option_set_verbosity = nullptr;
cmdline_ctx *option_set_config = nullptr;
cmdline_ctx *option_set_phase4 = nullptr;
cmdline_ctx *option_set_presets = nullptr;

// Filled by the -cfg option while the configuration is read, and freed on every return from
// config_parse_options.
char *config_file_name = nullptr;
// merged_argv owns both its array and its strings; config_free_merged_args releases them.
int merged_argc = 0;
char **merged_argv = nullptr;
char *startup_args_text = nullptr;
char *rc_file_path = nullptr;

// The registration functions in the order their options are registered.
const optionssect_fn optionssect[] = {
    options_register_uart_ports,         // phase 1: "-uart%d"
    options_register_memctrl,            // phase 0
    options_register_main,               // phase 0
    options_register_chip_presets,       // phase 5: "-tarnelrc"
    options_register_verbosity,          // phase 2
    options_register_cfg,                // phase 3
    options_register_processor,          // phases 0 and 1
    options_register_cache_replacement,  // phase 0
    options_register_system,             // phase 0
};
const int optionssect_count = static_cast<int>(sizeof optionssect / sizeof optionssect[0]);

void options_extra_help_none() {}

namespace {

constexpr uint32_t kPhaseSetFlags = CMDLINE_CTX_BOOL_SYNTAX | CMDLINE_CTX_KEEP_UNUSED;

// Calls every registration function with one phase, and each registers that phase's options into
// set. It stops with 1 at the first failure.
int register_phase(cmdline_ctx *set, int phase) {
  for (int i = 0; i < optionssect_count; ++i)
    if (optionssect[i](set, phase) != 0) return 1;
  return 0;
}

void free_sets() {
  for (cmdline_ctx **s : {&option_set_all, &option_set_verbosity, &option_set_config,
                          &option_set_presets, &option_set_phase4}) {
    cmdline_free(*s);
    *s = nullptr;
  }
}

// A word list being consumed by the phase sets: its own array of the words' pointers.
struct word_copy {
  char **words = nullptr;
  cmdline_args args{};
  // A failed copy leaves args over zero words, and ok() then reports false.
  word_copy(int count, char *const *source) {
    words = argv_copy(count, source);
    args = cmdline_args_over(words ? count : 0, words);
  }
  ~word_copy() { std::free(words); }
  word_copy(const word_copy &) = delete;
  word_copy &operator=(const word_copy &) = delete;
  bool ok() const { return words != nullptr; }
};

using printer_fn = int (*)(const char *, ...);

// The configuration words: 0, or 1 after a message.
int read_config_words(int *count, char ***words) {
  *count = 0;
  *words = nullptr;
  char *path = nullptr;
  // The name "none" skips every file. Without -cfg, the default file in the home directory is used
  // outside library mode, and its absence is silent. A named file that cannot be read is an error.
  if (config_file_name && std::strcmp(config_file_name, "none") == 0) {
    if (core_config().verbose > 1) sim_printf("Skipping possible default config file\n");
    return 0;
  }
  if (config_file_name) {
    path = expand_home(config_file_name);
  } else {
    if (library_mode) return 0;
    path = expand_home("~/.zirocfg");
    if (!path) return 0;
    if (core_config().verbose > 1) sim_printf("Looking for default config file %s\n", path);
    // A default file that is missing or unreadable gives no words.
    if (!host_path_readable(path)) {
      std::free(path);
      return 0;
    }
  }
  if (!path) return 1;
  char *text = file_read_all(path);
  std::free(path);
  if (!text) return 1;
  // On success the caller owns *words (count strings).
  int rc = string_tokenize(text, count, words);
  std::free(text);
  if (rc != 0) {
    sim_printf("Error tokenizing configuration file\n");
    return 1;
  }
  return 0;
}

void log_configuration(const char *name, int argc, char **argv, int config_count,
                       char **config_words) {
  // Prints to the console when verbose, else to the log file, else nothing.
  printer_fn print = nullptr;
  if (core_config().verbose)
    print = sim_printf;
  else if (log_file)
    print = log_printf;
  if (!print) return;
  if (config_count > 0) {
    char *text = argv_join_quoted(config_count, config_words);
    print("cfgfile: ");
    print("%s\n", text ? text : "");
    std::free(text);
  }
  print("cmdline: ");
  if (!library_mode) print("%s%s", name, argc > 0 ? " " : "\n");
  char *text = argv_join_quoted(argc, argv);
  print("%s\n", text ? text : "");
  std::free(text);
  // The rc path is printed once and then freed.
  if (rc_file_path) {
    print("rcfile:  %s\n", rc_file_path);
    std::free(rc_file_path);
    rc_file_path = nullptr;
  }
}

}  // namespace

// Records a path even when the home directory is unknown, falling back to the ~ form. An
// unreadable file gives null and no path. Otherwise a source command for it is appended to the
// startup commands, and the returned pointer is rc_file_path itself, which stays owned here.
char *rc_file_load() {
  char *home = home_dir();
  std::string path = home ? std::string(home) + "/.zirorc" : std::string("~/.zirorc");
  std::free(home);
  std::free(rc_file_path);
  rc_file_path = strdup(path.c_str());
  // Whatever kind of file it is, the program's source command reads it as every script.
  if (!host_path_readable(rc_file_path)) {
    std::free(rc_file_path);
    rc_file_path = nullptr;
    return nullptr;
  }
  char *command = script_run_command(rc_file_path, 0, "ziro> ");
  startup_command_append(command);
  std::free(command);
  return rc_file_path;
}

// A negative result is an error, described from the error slot: the option word, plus its argument
// when the slot points past it. Non-negative results pass through without output.
int startup_option_error_print(cmdline_ctx *set, cmdline_args *words) {
  const int result = cmdline_parse(set, words, nullptr);
  if (result >= 0) return result;
  const cmdline_error_slot &e = words->error;
  const char *option = (e.pos >= 0 && e.pos < words->count) ? words->argv[e.pos] : "";
  // For example, error pos 3 and arg 4 with six words prints "<word 3> argument <word 4>: <text>".
  const bool has_arg = e.pos < e.arg && e.arg < words->count;
  const char *arg_prefix = has_arg ? " argument " : "";
  const char *arg = has_arg ? words->argv[e.arg] : "";
  const char *text = cmdline_error_text(e.code);
  switch (e.code) {
    case CMDLINE_ERR_UNKNOWN_OPTION:
      sim_printf("%s%s%s: %s\nStart Ziro with -help to list all available options\n", option,
                 arg_prefix, arg, text);
      break;
    case CMDLINE_ERR_PARSE:
    case CMDLINE_ERR_RANGE:
    case CMDLINE_ERR_NOT_VALID:
    case CMDLINE_ERR_NOT_INTEGER:
    case CMDLINE_ERR_NOT_FLOAT:
    case CMDLINE_ERR_NOT_IN_SET:
    case CMDLINE_ERR_MISSING:
      sim_printf("%s%s%s: %s\n", option, arg_prefix, arg, text);
      sim_printf("Start Ziro with -help %s for more information\n", option);
      break;
    // Nothing is printed for this code.
    case CMDLINE_ERR_TCL: break;
    default: sim_printf("%s%s%s: %s\n", option, arg_prefix, arg, text); break;
  }
  return result;
}

// Order: verbosity and -cfg from the command line, the file's verbosity, logging, then the merged
// list through presets, phase 4 and finally every option.
int config_parse_options(const char *name, int argc, char **argv) {
  free_sets();
  program_name = name ? name : "";
  // "-cfg" lives only while the configuration is read.
  struct config_name_release {
    // Releasing on entry and on every return drops any name left by an earlier call and frees the
    // one set by -cfg.
    config_name_release() { release(); }
    ~config_name_release() { release(); }
    static void release() {
      std::free(config_file_name);
      config_file_name = nullptr;
    }
  } config_name_guard;

  option_set_all = cmdline_new(name, CMDLINE_CTX_BOOL_SYNTAX);
  option_set_verbosity = cmdline_new(name, kPhaseSetFlags);
  option_set_config = cmdline_new(name, kPhaseSetFlags);
  option_set_presets = cmdline_new(name, kPhaseSetFlags);
  option_set_phase4 = cmdline_new(name, kPhaseSetFlags);
  if (!option_set_all || !option_set_verbosity || !option_set_config || !option_set_presets ||
      !option_set_phase4) {
    sim_printf("Error: Failed to allocate memory\n");
    return 1;
  }
  option_set_all->extra_help = options_extra_help_none;

  // Each phase set registers only its own phase. option_set_all gets every phase except 1 here.
  const struct {
    cmdline_ctx *set;
    int phase;
  } passes[] = {{option_set_verbosity, 2}, {option_set_config, 3}, {option_set_phase4, 4},
                {option_set_presets, 5},   {option_set_all, 0},    {option_set_all, 2},
                {option_set_all, 3},       {option_set_all, 4},    {option_set_all, 5}};
  for (const auto &p : passes)
    if (register_phase(p.set, p.phase) != 0) return 1;

  // "-v", "-vv", "-log" and "-cfg" of the command line take effect first.
  {
    // Parsed on a copy that is then discarded; the command line is parsed again further on.
    word_copy line(argc, argv);
    if (!line.ok()) return 1;
    if (startup_option_error_print(option_set_verbosity, &line.args) < 0) return 1;
    if (startup_option_error_print(option_set_config, &line.args) < 0) return 1;
  }

  int config_count = 0;
  char **config_words = nullptr;
  if (read_config_words(&config_count, &config_words) != 0) return 1;
  {
    word_copy config(config_count, config_words);
    // Only the file's verbosity options act before logging.
    if (!config.ok() || startup_option_error_print(option_set_verbosity, &config.args) < 0) {
      argv_free(config_count, config_words);
      return 1;
    }
  }

  // Logs the original command line, -cfg included.
  log_configuration(name ? name : "", argc, argv, config_count, config_words);

  // The command-line words without "-cfg" and its argument, after the configuration words.
  word_copy line(argc, argv);
  // After this parse line.args lacks the words the config set consumed, so they are not merged.
  if (!line.ok() || startup_option_error_print(option_set_config, &line.args) < 0) {
    argv_free(config_count, config_words);
    return 1;
  }
  const int total = config_count + line.args.count;
  // Asks for at least one slot, so calloc is never called with zero. The configuration words come
  // first in the merged list.
  char **merged = static_cast<char **>(std::calloc(total > 0 ? total : 1, sizeof(char *)));
  char **rest = argv_dup(line.args.count, line.args.argv);
  if (!merged || !rest) {
    std::free(merged);
    argv_free(line.args.count, rest);
    argv_free(config_count, config_words);
    sim_printf("Error: Failed to allocate memory\n");
    return 1;
  }
  // merged takes over the strings, so only the two arrays are freed; the previous merged list is
  // released before it is replaced.
  for (int i = 0; i < config_count; ++i) merged[i] = config_words[i];
  for (int i = 0; i < line.args.count; ++i) merged[config_count + i] = rest[i];
  std::free(config_words);
  std::free(rest);
  config_free_merged_args();
  merged_argc = total;
  merged_argv = merged;

  word_copy all(merged_argc, merged_argv);
  if (!all.ok()) return 1;
  for (cmdline_ctx *set : {option_set_verbosity, option_set_presets, option_set_phase4})
    if (startup_option_error_print(set, &all.args) < 0) return 1;
  // Phase 1 sees the settings of the chip preset.
  if (register_phase(option_set_all, 1) != 0) return 1;
  if (startup_option_error_print(option_set_all, &all.args) < 0) return 1;

  std::free(startup_args_text);
  startup_args_text = argv_join_quoted(merged_argc, merged_argv);
  // The program variables get the address of the joined text.
  program_vars_set_args_text(&startup_args_text);
  if (!startup_args_text) {
    sim_printf("Error: Failed to allocate memory\n");
    return 1;
  }
  return 0;
}

// Registers every phase into a throwaway set, then reports whether cmdline_add_options accepts the
// option beside them: 0 or a CMDLINE error code.
int config_option_check(cmdline_option *option) {
  // The options' destinations live in a machine: before start-up one is made for the check.
  const bool own_machine = !machine_exists();
  if (own_machine) machine_create();
  cmdline_ctx *set = cmdline_new(program_name.c_str(), CMDLINE_CTX_BOOL_SYNTAX);
  int rc = set ? 0 : CMDLINE_ERR_NO_MEMORY;
  // Phase 1 comes last, as in config_parse_options.
  for (int phase : {0, 2, 3, 4, 5, 1})
    if (rc == 0 && register_phase(set, phase) != 0) rc = CMDLINE_ERR_INTERNAL;
  if (rc == 0) rc = cmdline_add_options(set, 1, option);
  cmdline_free(set);
  if (own_machine) machine_destroy();
  return rc;
}

void config_free_merged_args() {
  argv_free(merged_argc, merged_argv);
  merged_argc = 0;
  merged_argv = nullptr;
}

// Frees and nulls every global this file owns, so config_parse_options can run again.
void config_cleanup() {
  free_sets();
  config_free_merged_args();
  std::free(startup_args_text);
  startup_args_text = nullptr;
  std::free(config_file_name);
  config_file_name = nullptr;
  std::free(rc_file_path);
  rc_file_path = nullptr;
}
