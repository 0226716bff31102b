// The main function's body, the start-up sequence and the clean-up.
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "core/console_ctrl.h"
#include "core/machine.h"
#include "core/output.h"
#include "core/services.h"
#include "core/version.h"
#include "debug/breakpoints.h"
#include "debug/image_commands.h"
#include "debug/os_threads.h"
#include "debug/profile.h"
#include "debug/registers.h"
#include "frontend/config.h"
#include "frontend/program.h"
#include "frontend/startup_state.h"
#include "lib/ui/console/program_env.h"
#include "lib/ui/editline/line_editor.h"
#include "libloader/gdb/gdb_settings.h"
#include "libloader/loader/image_load.h"
#include "platform/host_files.h"
#include "platform/host_signals.h"
#include "platform/term.h"
#include "system/devices/serial_port.h"
#include "system/machine.h"
#include "system/vorn3.h"
#include "tclcmd/initcalls.h"

aterm_set *program_terminals = nullptr;
program_env *program_env_ptr = nullptr;

namespace {

struct exit_handler {
  void (*function)(void *);
  void *data;
};
std::vector<exit_handler> exit_handlers;

// Something start-up made must be undone at exit, also when start-up failed
// half-way (an image that did not load still leaves devices, terminals and
// the log to close).
bool cleanup_pending = false;
bool exit_hook_registered = false;

// A stop request ends the program within about a second whatever the main thread is
// doing (a long command, a blocked open, a Tcl loop that never looks at the request).
constexpr double STOP_GRACE_SECONDS = 1.0;
constexpr int STOP_FORCED_STATUS = 1;

void signal_thread_handler(int signal_number) {
  const int event = console_ctrl_event_of_signal(signal_number);
  if (event < 0) return;
  console_ctrl_handler(event);
  // A library's host program decides itself when its process ends.
  if (event != CTRL_C_EVENT && !library_mode)
    host_signals_end_within(STOP_GRACE_SECONDS, STOP_FORCED_STATUS);
}

// A stop request or Ctrl-C that came during start-up ends it at the next step: nothing
// is left to run, and the program ends after the clean-up with status 1.
bool stop_requested() { return !library_mode && console_stop_pending.load() != 0; }

void install_console_ctrl() {
  // The library's host program keeps its signals; only a Ctrl-C it leaves alone is ours.
  if (library_mode)
    host_signals_start_shared(signal_thread_handler);
  else
    host_signals_start(signal_thread_handler);
  if (!exit_hook_registered) {
    std::atexit(exit_cleanup_hook);
    exit_hook_registered = true;
  }
}

}  // namespace

void exit_handler_add(void (*function)(void *), void *data) {
  try {
    exit_handlers.push_back({function, data});
  } catch (...) {
    exit_handlers.clear();
  }
}

void cleanup_at_exit() {
  // Nothing reaches the console or the machine from the signal thread while
  // they go away.
  host_signals_stop();
  simulator_started = 0;
  cleanup_pending = false;
  // The library's session goes before the terminals and the machine it uses.
  if (library_mode) lib_console_free();
  serial_ports_close();
  // The devices' exit hooks, the UARTs' and the devices' commands.
  vorn3_shutdown();
  aterm_set_free(program_terminals);
  program_terminals = nullptr;
  log_close();
  startup_commands_clear();
  config_free_merged_args();
  for (const exit_handler &h : exit_handlers) h.function(h.data);
  machine_destroy();
}

void exit_cleanup(void *) {
  if (simulator_started || cleanup_pending) cleanup_at_exit();
}

void exit_cleanup_hook() {
  if (simulator_started || cleanup_pending) cleanup_at_exit();
}

int startup_run(int argc, char **argv) {
  if (simulator_started) return 1;
  if (!library_mode) {
    const char *message = "";
    if (terminal_library_init(&message) != 0) {
      sim_printf("Could not initialize libtinfo:\n%s\n", message);
      return 1;
    }
  }
  // Every model's defaults, before any option.
  machine_create();

  sim_services_fill(0, nullptr);
  cleanup_pending = true;
  if (config_parse_options(program_name.c_str(), argc, argv) != 0) return 1;
  sim_services_table()->argc = merged_argc;
  sim_services_table()->argv = merged_argv;

  install_console_ctrl();
  if (stop_requested()) return 1;
  sim_printf("\n Ziro3 Vorn3 SPARC simulator, version %s\n\n", ZIRO_VERSION_TEXT);

  // Windows, configuration lines, reset address, event queue, decode tables,
  // step events, devices with their four post-init phases, plug&play areas,
  // FPU model and the restart.
  program_terminals = aterm_set_create();
  if (!program_terminals) return 1;
  vorn3_startup_params system;
  system.terminals = program_terminals;
  system.qvfpu = startup_config.fpu_model_flag != 0;
  system.print_configuration = true;
  if (vorn3_startup(system) != 0) return 1;
  if (breakpoints_init() != 0) return 1;
  registers_install();
  profile_install();
  if (serial_ports_open(program_terminals) != 0) return 1;
  if (stop_requested()) return 1;

  if (tcl_library_init(program_name.c_str()) != 0) return 1;
  program_env_ptr = program_env_create();
  if (!program_env_ptr) return 1;
  if (library_mode && lib_console_init() != 0) return 1;

  image_load_connect();
  for (const std::string &name : image_files) {
    uint32_t entry = 0;
    if (image_load_file(name.c_str(), 0, &entry) != 0) return 1;
    image_entry_known() = 1;
    image_entry_address() = entry;
    os_threads_detect(name.c_str());
    if (stop_requested()) return 1;
  }
  const std::string last_image = image_files.empty() ? "" : image_files.back();
  image_files.clear();
  if (symbol_file_name) {
    if (image_load_file(symbol_file_name, 1, nullptr) != 0) return 1;
    os_threads_probe(last_image.c_str());
  }
  if (startup_config.profiling) {
    profile_sample_period() = 1000;
    profile_enable();
  }
  if (startup_config.gdb_port != 0) {
    if (gdb_link_config.port == 0)
      gdb_link_config.port = static_cast<uint32_t>(startup_config.gdb_port);
    startup_command_append("gdb");
  }
  simulator_started = 1;
  const char *commands = startup_commands_text();
  if (library_mode && commands && *commands && library_eval_print(commands) != 0) {
    cleanup_at_exit();
    return 1;
  }
  return 0;
}

int main_body(int argc, char **argv) {
  host_std_descriptors_hold();
  // Before any other thread exists: only the signal thread takes the
  // console signals.
  host_signals_block();
  term_guard(STDIN_FILENO);
  // From the start: a stop request during a start-up that hangs still ends the program.
  host_signals_start(signal_thread_handler);
  program_name = argv[0] ? argv[0] : "ziro";
  rc_file_load();
  int result = 1;
  if (startup_run(argc - 1, argv + 1) == 0) {
    sim_printf("\n");
    result = console_run(program_env_ptr);
  }
  // The clean-up still prints, and closes the log.
  exit_cleanup(nullptr);
  // Output that could not be written is a failure whatever the commands returned.
  return output_exit_status(result);
}
