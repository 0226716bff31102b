// The simulator as a library inside a host program: start from one argument text, the
// library's own console session, commands and their results, runs, registers, memory
// words, memory-error marks and the hooks the host installs.
#include <tcl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/console_ctrl.h"
#include "core/cpu.h"
#include "core/event_queue.h"
#include "core/machine.h"
#include "core/output.h"
#include "core/run_loop.h"
#include "debug/gdb_server.h"
#include "debug/registers.h"
#include "frontend/config.h"
#include "frontend/include/ziro/ziro.h"
#include "frontend/program.h"
#include "frontend/startup_options.h"
#include "frontend/startup_state.h"
#include "lib/ui/aterm/aterm.h"
#include "lib/ui/aterm/console_endpoint.h"
#include "lib/ui/aterm/user_output_endpoint.h"
#include "lib/ui/console/console_output.h"
#include "lib/ui/console/program_env.h"
#include "lib/ui/console/tclsh.h"
#include "lib/util/format.h"
#include "system/cpu_memory.h"
#include "system/devices/mctrl.h"
#include "system/machine.h"
#include "system/vorn3.h"

namespace {

// The host endpoint of the library console, made at its start.
aterm_endpoint *library_endpoint = nullptr;
void (*library_endpoint_free)(aterm_endpoint *) = nullptr;

bool not_allowed(const char *function) {
  if (library_mode) return false;
  sim_printf("%s is not allowed outside of ZIROAPI\n", function);
  return true;
}

// Before ziro_init, and after one that failed, there is no system to work on.
bool no_system() { return !simulator_started; }

// A start, failed or not, writes process-wide settings that no later start could undo.
// Starts are made one at a time: a second call answers once the first one has.
bool init_called = false;
std::recursive_mutex init_lock;

// Tcl offers the untaken rest of a text again for as long as the writer takes nothing of
// it: a host callback that takes nothing fails the write instead.
int written_or_failed(int written, int length, int *error_code) {
  if (length <= 0 || written > 0) return written;
  *error_code = EIO;
  return -1;
}
int library_std_out(tclio_chan *, const char *data, int length, int *error_code) {
  return written_or_failed(console_stdout_write(nullptr, data, length), length, error_code);
}
int library_std_err(tclio_chan *, const char *data, int length, int *error_code) {
  return written_or_failed(console_stderr_write(nullptr, data, length), length, error_code);
}

// Ctrl-C of the host process reaches the session's evaluation.
bool session_evaluating() {
  tclsh *s = current_session.load();
  return s && tclsh_eval_depth(s) > 0;
}
void session_interrupt() { tclsh_interrupt_script(current_session.load()); }
void library_stop_terminals() {
  if (program_terminals) aterm_set_stop(program_terminals, 1);
}
const console_ctrl_hooks kLibraryCtrlHooks = {
    nullptr, nullptr, nullptr, session_evaluating, session_interrupt, library_stop_terminals};

// The host owns the process and ends it with halt_and_exit; an exit or quit that only
// marked the session would leave it failing every later command without a word.
int library_refuses_end(void *, tclsh *session) {
  Tcl_SetObjResult(session->interp,
                   Tcl_NewStringObj("Not possible in library mode: the host ends the simulator "
                                    "with halt_and_exit",
                                    -1));
  return 1;
}

void console_endpoint_release(aterm_endpoint *e) { console_endpoint_free(e); }
void stdio_endpoint_release(aterm_endpoint *e) { stdio_endpoint_free(e); }

}  // namespace

void lib_console_free() {
  console_output_set_session(nullptr);
  tclsh *s = current_session.exchange(nullptr);
  // An interpreter without a thread of its own goes away only on the thread that made it;
  // at an exit from another thread (Ctrl-C) it ends with the process.
  if (s && (tclsh_is_threaded(s) || tclsh_is_interp_thread(s))) tclsh_free(s);
  if (library_endpoint && library_endpoint_free) library_endpoint_free(library_endpoint);
  library_endpoint = nullptr;
  library_endpoint_free = nullptr;
}

namespace {

// The result of a start-up command that failed the start stays behind it, unread.
Tcl_Obj *last_result_checked(const void *out) {
  if (!out || no_system()) return nullptr;
  return tcl_last_result();
}

// Once halt_and_exit has begun, host calls start nothing new on the session's thread.
std::atomic<bool> halting{false};
// The host calls that the session's thread is doing for other threads.
std::atomic<int> session_calls{0};
// A stop from another thread touches the machine: the clean-up begins only between two
// stops, and no stop follows it.
std::mutex stop_lock;
bool cleaning_up = false;

// Every call that uses the simulator is made on the session's thread: a threaded session's
// thread does it for the host's other threads (Tcl objects and the machine belong to it),
// an unthreaded session takes calls only from the thread that started it. refused is the
// answer otherwise.
template <typename Work>
int on_session_thread(int refused, Work work) {
  tclsh *s = current_session.load();
  if (!s) return halting.load() ? refused : work();
  if (tclsh_is_interp_thread(s)) return work();
  if (!tclsh_is_threaded(s)) return refused;
  struct call {
    Work *work;
    int rc;
  } c{&work, refused};
  const int status = tclsh_call_on_thread(s, &c, [](void *user, int, Tcl_Obj *, int) {
    auto *c = static_cast<call *>(user);
    session_calls.fetch_add(1);
    if (!halting.load()) c->rc = (*c->work)();
    session_calls.fetch_sub(1);
  });
  return status == 0 ? c.rc : refused;
}

// Stops what the session's thread does for the host, again and again (a run may have
// begun only after the first stop), until it is idle: false when the clean-up has begun.
bool stop_session_calls(tclsh *s) {
  while (session_calls.load() != 0) {
    {
      std::lock_guard<std::mutex> g(stop_lock);
      if (cleaning_up) return false;
      // Not the interrupt (Ctrl-C): between two runs of a command it would end the process.
      sim_stop();
      tclsh_cancel(s);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// halt_and_exit on the session's thread (or before the start).
[[noreturn]] void halt_here() {
  halting.store(true);
  {
    std::lock_guard<std::mutex> g(stop_lock);
    cleaning_up = true;
  }
  if (machine_exists()) {
    for (int i = 0; i < cpu_count(); ++i) cpu_array()[i].pending_irl = 16;
  }
  if (simulator_started) cleanup_at_exit();
  std::exit(0);
}

// The process ends on another thread.
[[noreturn]] void wait_for_the_end() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

int eval_print(const char *text) {
  if (!current_session.load()) {
    if (!halting.load()) sim_printf("Could not access Tcl interpreter\n");
    return 1;
  }
  return on_session_thread(1, [text] { return tcl_eval_print(current_session.load(), text); });
}

bool integer_text(const char *text) {
  if (!*text) return false;
  char *end = nullptr;
  errno = 0;
  std::strtoll(text, &end, 0);
  return end && *end == '\0';
}

void mark_print(void *, uint32_t address, uint8_t mark) {
  sim_printf(" 0x%08x : %s\n", address, (mark & 1) ? "CERR" : "MERR");
}

// The result as an integer of either sign that fits in the bits of the type, as its bits.
// Tcl's wide integer takes values from -(2^64 - 1) to 2^64 - 1 and wraps them; the sign of
// the value as a double tells a wrapped one.
template <typename T>
int result_integer(T *value) {
  return on_session_thread(1, [value] {
    Tcl_Obj *r = last_result_checked(value);
    Tcl_WideInt w = 0;
    double d = 0;
    if (!r || Tcl_GetWideIntFromObj(nullptr, r, &w) != TCL_OK ||
        Tcl_GetDoubleFromObj(nullptr, r, &d) != TCL_OK || (d < 0 && w >= 0))
      return 1;
    if constexpr (sizeof(T) < sizeof(w)) {
      constexpr Tcl_WideInt kBits = 8 * sizeof(T);
      if ((d >= 0) != (w >= 0) || w < -(Tcl_WideInt{1} << (kBits - 1)) ||
          w >= (Tcl_WideInt{1} << kBits))
        return 1;
    }
    *value = static_cast<T>(w);
    return 0;
  });
}

}  // namespace

int library_eval_print(const char *text) { return eval_print(text); }

int lib_console_init() {
  // The host endpoint: the host's output callback, plain standard output for "-uout",
  // else the console.
  if (user_output_callback) {
    library_endpoint = &user_output_endpoint;
  } else if (vorn3_config().uart_stdout_only) {
    library_endpoint = stdio_endpoint_new();
    library_endpoint_free = stdio_endpoint_release;
  } else {
    library_endpoint = console_endpoint_new();
    library_endpoint_free = console_endpoint_release;
  }
  tclsh_params p;
  shell_params_fill(program_env_ptr, &p);
  shell_params_set_uart(program_env_ptr, &p);
  p.name = "lib";
  p.threading_mode = startup_config.tcl_worker_thread ? TCLSH_THREADED : 0;
  p.std_in = tclio_process_read;
  p.std_out = library_std_out;
  p.std_err = library_std_err;
  p.default_endpoint = library_endpoint;
  p.exit_hook = library_refuses_end;
  p.quit_hook = library_refuses_end;
  tclsh *s = tclsh_new(&p);
  if (!s) return 1;
  current_session.store(s);
  console_output_set_session(s);
  console_ctrl_set_hooks(&kLibraryCtrlHooks);
  const int rc = tclsh_init(s);
  if (rc != 0 || s->tcl_init_status != 0) {
    if (rc == 0)
      sim_printf("ERROR: Failed to initialize tcl library, tcl library might be missing\n");
    return 1;
  }
  return 0;
}

extern "C" {

int ziro_init(const char *arguments) {
  // A hook on the session's thread, which a start-up command runs, does not wait for the
  // start that waits for it.
  std::unique_lock<std::recursive_mutex> one_at_a_time(init_lock, std::defer_lock);
  if (!tclsh_is_interp_thread(current_session.load())) one_at_a_time.lock();
  if (init_called) {
    sim_printf("ziro_init can only be called once per process\n");
    return ZIRO_INIT_CALLED_BEFORE;
  }
  if (program_name.empty()) program_name = "ziro";
  int count = 0;
  char **words = nullptr;
  if (string_tokenize(arguments ? arguments : "", &count, &words) != 0) {
    sim_printf("Error tokenizing ziro_init argument\n");
    return 1;
  }
  init_called = true;
  const int rc = startup_run(count, words);
  for (int i = 0; i < count; ++i) std::free(words[i]);
  std::free(words);
  if (rc == 0) return 0;
  // Nothing of a failed start stays: no session, terminals, devices, log or machine.
  exit_cleanup(nullptr);
  return 1;
}

int user_option_register(const ziro_user_option *option) {
  const char *name = option && option->name ? option->name : "";
  if (name[0] != '-') {
    sim_printf("Could not register user option %s: Name must start with '-'\n", name);
    return 1;
  }
  if (integer_text(name)) {
    sim_printf("Could not register user option %s: Name must not be an integer\n", name);
    return 1;
  }
  if (!option->handler) {
    sim_printf("Could not register user option %s: %s\n", name,
               cmdline_error_text(CMDLINE_ERR_INTERNAL));
    return 1;
  }
  cmdline_option o = cmdline_option::make(name, CMDLINE_NONE, 0, nullptr, option->short_help,
                                          option->long_help, option->syntax);
  o.raw = option->handler;
  o.user_data = option->user;
  // A set that exists already gets the option at once; later sets get it at their phase 0,
  // where it must fit as well.
  std::deque<cmdline_option> &list = user_options();
  int rc = option_set_all ? 0 : config_option_check(&o);
  if (rc == 0) {
    list.push_back(o);
    if (option_set_all) rc = cmdline_add_options(option_set_all, 1, &list.back());
    if (rc != 0) list.pop_back();
  }
  if (rc != 0) sim_printf("Could not register user option %s: %s\n", name, cmdline_error_text(rc));
  return rc;
}

int ziro_cmd(const char *command) {
  if (not_allowed("ziro_cmd")) return 1;
  return eval_print(command);
}

int ziro_vcmdf(const char *format, va_list ap) {
  if (not_allowed("ziro_vcmdf")) return 1;
  if (!format) return eval_print(nullptr);  // as ziro_cmd: no text is an empty script
  char *text = nullptr;
  if (vformat_alloc(&text, format, ap) < 0 || !text) return 1;
  const int rc = eval_print(text);
  std::free(text);
  return rc;
}

int ziro_cmdf(const char *format, ...) {
  if (not_allowed("ziro_cmdf")) return 1;
  va_list ap;
  va_start(ap, format);
  const int rc = ziro_vcmdf(format, ap);
  va_end(ap);
  return rc;
}

int ziro_result_string(const char **value) {
  return on_session_thread(1, [value] {
    Tcl_Obj *r = last_result_checked(value);
    if (!r) return 1;
    *value = Tcl_GetString(r);
    return 0;
  });
}

int ziro_result_double(double *value) {
  return on_session_thread(1, [value] {
    Tcl_Obj *r = last_result_checked(value);
    return !r || Tcl_GetDoubleFromObj(nullptr, r, value) != TCL_OK ? 1 : 0;
  });
}

int ziro_result_int64(int64_t *value) { return result_integer(value); }
int ziro_result_uint64(uint64_t *value) { return result_integer(value); }
int ziro_result_int(int *value) { return result_integer(value); }
int ziro_result_uint(unsigned *value) { return result_integer(value); }

int lib_run(const ziro_duration *duration, int *stop_reason, int *signal) {
  if (not_allowed("lib_run")) return 1;
  return on_session_thread(1, [=] {
    if (no_system()) return 1;
    run_duration d{0, 0, 0};
    if (duration) d = {duration->kind, duration->unit, duration->count};
    if (d.kind > 2) return 1;
    const int rc = run_and_report(nullptr, d, 0, 0);
    if (rc != 0) return rc;
    return lib_get_stop_reason(stop_reason, signal);
  });
}

int lib_get_stop_reason(int *stop_reason, int *signal) {
  return on_session_thread(1, [=] {
    if (no_system()) return 1;
    // The last run's, also of a run that a command or the debugger started.
    const int reason = last_stop_reason();
    if (stop_reason) *stop_reason = reason;
    if (signal) *signal = stop_signal(reason);
    return 0;
  });
}

int lib_console_open(void) {
  if (not_allowed("lib_console_open")) return 1;
  return on_session_thread(1, [] {
    tclsh *s = current_session.load();
    if (no_system() || library_terminals_attached || !s) return 1;
    const aterm_endpoint *const *slots =
        s->terminal_endpoints.empty() ? nullptr : s->terminal_endpoints.data();
    if (aterm_start(program_terminals, const_cast<aterm_endpoint *const *>(slots)) != 0) return 1;
    aterm_open_endpoints(program_terminals);
    library_terminals_attached = 1;
    return 0;
  });
}

int lib_console_close(void) {
  if (not_allowed("lib_console_close")) return 1;
  return on_session_thread(1, [] {
    if (no_system() || !library_terminals_attached) return 1;
    aterm_close_endpoints(program_terminals);
    aterm_stop(program_terminals);
    library_terminals_attached = 0;
    return 0;
  });
}

int lib_get_cpu_state(uint32_t *pc, int *index, uint32_t *word) {
  // As when no processor is selected, unless one is.
  if (index) *index = -1;
  if (word) *word = static_cast<uint32_t>(-1);
  return on_session_thread(-1, [=] {
    cpu_state *cpu = machine_exists() ? current_cpu() : nullptr;
    if (!cpu) return -1;
    const uint32_t kind = cpu->stop_kind;
    if (pc) *pc = kind == STOP_KIND_WATCHPOINT ? cpu->watch_address : cpu->pc;
    if (index) *index = static_cast<int>(cpu->hit_id);
    if (word) *word = kind == STOP_KIND_WATCHPOINT ? cpu->watch_data[0] : 0;
    return static_cast<int>(kind);
  });
}

void halt_and_exit(void) {
  tclsh *s = current_session.load();
  if (tclsh_is_threaded(s) && !tclsh_is_interp_thread(s)) {
    // The session's thread cleans up once nothing runs there: nothing runs under the
    // clean-up, and the session stays for the host's threads that wait for it.
    halting.store(true);
    if (stop_session_calls(s))
      tclsh_call_on_thread(s, nullptr, [](void *, int, Tcl_Obj *, int) { halt_here(); });
    wait_for_the_end();
  }
  if (s && !tclsh_is_interp_thread(s)) return;
  // The session is gone: another call's clean-up is under way.
  if (!s && halting.load()) wait_for_the_end();
  halt_here();
}

int lib_read_register(int cpu, int number, uint32_t *value) {
  return on_session_thread(3, [=] {
    if (!machine_exists() || cpu < 0 || cpu >= cpu_count()) return 3;
    uint32_t v = 0;
    if (number < 0 ||
        read_register_by_number(&cpu_array()[cpu], static_cast<uint32_t>(number), &v) != 0)
      return 1;
    if (value) *value = v;
    return 0;
  });
}

int lib_write_register(int cpu, int number, uint32_t value) {
  return on_session_thread(3, [=] {
    if (!machine_exists() || cpu < 0 || cpu >= cpu_count()) return 3;
    if (number < 0 ||
        write_register_by_number(&cpu_array()[cpu], static_cast<uint32_t>(number), value) != 0)
      return 1;
    return 0;
  });
}

int debug_read_u32(uint32_t address, uint32_t *value) {
  if (value) *value = 0;
  return on_session_thread(1, [=] {
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (!machine_exists() || debug_mem_read(address, bytes, 4) != 4) return 1;
    if (value)
      *value =
          uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
    return 0;
  });
}

int debug_write_u32(uint32_t address, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return on_session_thread(1, [&bytes, address] {
    // Four bytes or none: past the end of a memory the write would keep a part.
    if (!machine_exists() || debug_mem_write_landed(address, bytes, 4) != 4) return 1;
    return 0;
  });
}

void lib_memerr_clear(void) {
  on_session_thread(0, [] {
    if (machine_exists()) memctrl_marks_clear(&memctrl_main());
    return 0;
  });
}

void lib_memerr_set_correctable(uint32_t address, int bit) {
  on_session_thread(0, [=] {
    const uint8_t mark = static_cast<uint8_t>((bit & 0x3F) * 4 + 1);
    if (machine_exists() && memctrl_mark_set(&memctrl_main(), address, mark) == 0)
      sim_printf("correctable error at 0x%08x\n", address);
    return 0;
  });
}

void lib_memerr_set_uncorrectable(uint32_t address) {
  on_session_thread(0, [=] {
    if (machine_exists()) memctrl_mark_set(&memctrl_main(), address, MEMCTRL_MARK_UNCORRECTABLE);
    return 0;
  });
}

int lib_memerr_get(uint32_t address) {
  return on_session_thread(
      0, [=] { return machine_exists() ? memctrl_mark_get(&memctrl_main(), address) : 0; });
}

void lib_memerr_print(void) {
  on_session_thread(0, [] {
    if (machine_exists()) memctrl_ram_marks_each(&memctrl_main(), mark_print, nullptr);
    return 0;
  });
}

void lib_set_trap_callbacks(ziro_trap_check_fn check, ziro_trap_notify_fn notify) {
  lib_trap_check = check;
  lib_rett_notify = notify;
}

void lib_set_access_callback(ziro_access_fn callback, void *user) {
  lib_illegal_insn_hook = callback;
  lib_illegal_insn_user = user;
}

int lib_gdb_custom_io(ziro_gdb_receive_fn receive, ziro_gdb_send_fn send, void *user) {
  if (not_allowed("lib_gdb_custom_io")) return 1;
  if (!receive || !send) return 1;
  // The session's commands and output redirection belong to the session's thread.
  return on_session_thread(1, [=] {
    if (no_system()) return 1;
    return gdb_session_run_custom_io(current_session.load(), receive, send, user);
  });
}

}  // extern "C"
