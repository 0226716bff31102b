// The main option table, the verbosity and log options, the configuration-file option, the
// chip preset, the positional image names and the handlers behind them.
#include "frontend/startup_options.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "core/cpu_config.h"
#include "core/display_settings.h"
#include "core/numutil.h"
#include "core/output.h"
#include "core/process_mode.h"
#include "core/services.h"
#include "core/source_lines.h"
#include "debug/os_thread_settings.h"
#include "frontend/config.h"
#include "frontend/startup_state.h"
#include "lib/ui/console/script_command.h"
#include "libloader/gdb/gdb_settings.h"
#include "platform/host_files.h"
#include "platform/net.h"
#include "system/amba_bus.h"
#include "system/cache.h"
#include "system/cpu_memory.h"
#include "system/devices/timer.h"
#include "system/machine.h"
#include "system/mmu.h"
#include "system/vorn3.h"

namespace {

// Settings applied through their owners' setters after the option has stored them.
int mexc_option = 1;            // "-nomexc" clears it
// Starts at 0 and is set by "-bus_ov"; only apply_bus_override passes it on to the bus.
int bus_override_option = 0;    // "-bus_ov"
// Starts at 0; apply_same_timer_irq copies it into every timer unit as 0 or 1.
int same_timer_irq_option = 0;  // "-sametimerirq"

// The word of a handler's value window, or null (the window is empty).
const char *value_word(cmdline_args *w) {
  // Null stays the answer both when the window holds no word and when cmdline_word_text fails to
  // give one.
  const char *t = nullptr;
  if (w->count <= 0 || !cmdline_word_text(w, 0, &t)) return nullptr;
  return t;
}

// Records CMDLINE_ERR_MISSING in the window's error slot and returns what that call returns, so a
// handler can end with "return missing(w)".
int missing(cmdline_args *w) { return cmdline_set_error_code(&w->error, CMDLINE_ERR_MISSING); }

// Runs as the post step of "-nomexc": the inverted option stores 0, and this passes "mexc_option
// != 0" on to the bus; the default of 1 keeps it on.
int apply_mexc(cmdline_ctx *, cmdline_option *, cmdline_error_slot *) {
  bus_set_mexc(mexc_option != 0);
  return 0;
}

// Post step of "-bus_ov": the stored flag reaches the bus only through this setter.
int apply_bus_override(cmdline_ctx *, cmdline_option *, cmdline_error_slot *) {
  bus_set_override(bus_override_option != 0);
  return 0;
}

// Every unit returned by timer_units() gets the same 0 or 1, so the option acts on all timer units
// at once.
int apply_same_timer_irq(cmdline_ctx *, cmdline_option *, cmdline_error_slot *) {
  for (timer_unit &u : timer_units()) u.shared_irq = same_timer_irq_option ? 1 : 0;
  return 0;
}

// "-qvfpu" and "-qvfpulite" choose an FPU, so the system has one.
int apply_fpu_model(cmdline_ctx *, cmdline_option *, cmdline_error_slot *) {
  // Both FPU options end here, which clears nofpu each time one of them is applied.
  core_config().nofpu = 0;
  return 0;
}

// Post step of "-nothreads": clearing bmthreads keeps the two thread switches apart, so of
// "-nothreads" and "-bmthreads" only the flag of the last one applied stays set.
int apply_nothreads(cmdline_ctx *, cmdline_option *, cmdline_error_slot *) {
  os_threads_config.bmthreads = 0;
  return 0;
}

// Post step of "-bmthreads": the counterpart of apply_nothreads, so it clears nothreads.
int apply_bmthreads(cmdline_ctx *, cmdline_option *, cmdline_error_slot *) {
  os_threads_config.nothreads = 0;
  return 0;
}

// One entry of a text-to-number choice table for int_set: the word the user types and the int32 it
// stores.
struct int_choice {
  const char *key;
  int32_t value;
};
// "-tlbdispos" accepts only these two words; "15" stores 15 in mmu_td_position().
const int_choice kTlbDisablePositions[] = {{"15", 15}, {"31", 31}};
// "-rtems 48" stores 48; "48-edisoft" stores RTEMS_VERSION_48_EDISOFT and not a number read from
// the word.
const int_choice kRtemsVersions[] = {
    {"46", 46}, {"48", 48}, {"48-edisoft", RTEMS_VERSION_48_EDISOFT}, {"410", 410}};

// Builds a CMDLINE_SET option whose text value is looked up in table, and whose found value is
// stored as int32 in dest. The element size and the offsets of key and value describe the entries
// to the parser. count is passed by the caller, so it has to equal the table's length; the two
// uses pass 2 and 4.
constexpr cmdline_option int_set(const char *name, void *dest, const int_choice *table, int count,
                                 const char *short_help, const char *long_help,
                                 const char *syntax) {
  return cmdline_option::make(name, CMDLINE_SET, 0, dest, short_help, long_help, syntax)
      .with_set(CMDLINE_TEXT, CMDLINE_INT32, table, sizeof(int_choice), count,
                offsetof(int_choice, key), offsetof(int_choice, value));
}

// A boolean whose long help is its short help unless given.
constexpr cmdline_option boolean(const char *name, void *dest, const char *short_help,
                                 const char *long_help = nullptr) {
  // With no long help, the short help is shown for both.
  return cmdline_option::make(name, CMDLINE_BOOL, 0, dest, short_help,
                              long_help ? long_help : short_help);
}
// Both help texts are CMDLINE_HIDDEN. flags lets a caller add CMDLINE_INVERT, as "-nocas",
// "-nommu", "-norfpart" and "-nomexc" do to clear the field they share with a visible twin.
constexpr cmdline_option hidden_boolean(const char *name, void *dest, uint32_t flags = 0) {
  return cmdline_option::make(name, CMDLINE_BOOL, flags, dest, CMDLINE_HIDDEN, CMDLINE_HIDDEN);
}
// An option with no type and no destination: the parse function fn reads the value window and does
// all the storing itself.
constexpr cmdline_option handler(const char *name, cmdline_parse_fn fn, const char *short_help,
                                 const char *long_help, const char *syntax) {
  return cmdline_option::make(name, CMDLINE_NONE, 0, nullptr, short_help, long_help, syntax)
      .with_parse(fn);
}

// Help texts for the tables below; "-e" and "-c" both append to the one start-up command list,
// which is why each text speaks of the other.
constexpr const char kLongE[] =
    "Executes command(s) at simulator startup. This is run through\n"
    "Ziro's Tcl interpreter and thus does not not need to be a\n"
    "single command. For example, a string containing semicolon\n"
    "separated commands can be specified and will then run in\n"
    "sequence.\n"
    "\n"
    "See also the -c option on how to specify commands in a file.\n"
    "Multiple -e and/or -c options can be given and will be evaluated\n"
    "in order.\n";
constexpr const char kLongC[] =
    "Evaluate the contents in the given file at startup. This is run\n"
    "through Ziro's Tcl interpreter and can thus contain Tcl code in\n"
    "general, including Ziro commands. This is a convenient way for\n"
    "specifying additional Tcl procedure definitions, for specifying\n"
    "simple sequences of Ziro commands as well as setting up more\n"
    "elaborate Tcl scripting of Ziro.\n"
    "\n"
    "See also the -e option on how to specify commands on the command\n"
    "line. Multiple -e and/or -c options can be given and will be\n"
    "evaluated in order.\n";
constexpr const char kLongCfg[] =
    "Reads extra configuration options from given file. If file name\n"
    "is \"none\" it will disable config file parsing. Options from the\n"
    "command line options will override the options specified in the\n"
    "config file.\n";
constexpr const char kLongLog[] =
    "Log the console output to filename. If filename is preceded by\n"
    "\xE2\x80\x98+\xE2\x80\x99 output is appended.\n";
constexpr const char kLongIsets[] =
    "Defines the number of sets in the Vorn instruction cache.\n"
    "Allowed values are 1(default) - 4.\n";
constexpr const char kLongDsets[] =
    "Defines the number of sets in the Vorn data cache. Allowed\n"
    "values are 1 - 4.\n";
constexpr const char kLongSym[] =
    "Read symbols from file. This can be useful e.g. for\n"
    "self-extracting applications and applications that sets up non\n"
    "one-to-one MMU mapping.\n";
constexpr const char kLongPort[] =
    "Set the given port number to be used for GDB communication.\n"
    "The default port number is 1234. The port number can also be\n"
    "specified with the -gdb option or the gdb command.\n";
constexpr const char kLongGdbAddr[] =
    "Set the IPv4 address the GDB server listens on. The default is\n"
    "127.0.0.1, which only lets programs of this host connect. A GDB\n"
    "client can run any command of the prompt (monitor commands), so\n"
    "another address lets every host that reaches it do the same.\n"
    "0.0.0.0 listens on every address of the host. The address can also\n"
    "be given to the gdb command.\n";
constexpr const char kLongSwbp[] =
    "Enable use of software breakpoints for GDB breakpoints.\n"
    "By default Ziro uses hardware breakpoints for GDB breakpoints.";
constexpr const char kLongMflat[] =
    "This switch should be used when the application software has\n"
    "been compiled with the gcc -mflat option, and debugging with GDB\n"
    "is done.\n";
constexpr const char kLongNofpu[] =
    "Disables the FPU to emulate a system without FPU. Any\n"
    "floating-point instruction will generate an FP disabled trap.\n";
constexpr const char kLongMmu[] =
    "Enable MMU support. The MMU is present by default; -nommu\n"
    "emulates a system without MMU.\n";
constexpr const char kLongNi[] =
    "Prevents the GDB server from doing bootloader-like initialisation\n"
    "when using the gdb reset command and when starting the GDB server\n"
    "before any simulation has been done. No other commands are affected.\n";
constexpr const char kLongBusOv[] =
    "Allow modules to override models on the bus instead of\n"
    "resulting in an address space collision error message.\n"
    "Combine with -v to get a printout about the override happening.";
constexpr const char kLongGdb[] =
    "Listen for GDB connection directly at start-up. If the port is not\n"
    "specified, the default port number 1234 is used. See also the\n"
    "-port option that changes the default GDB server port number\n"
    "without starting the server.\n";
constexpr const char kLongGdbUartFwd[] =
    "Forward UART output to GDB when being connected over GDB. Which\n"
    "UART if any is forwarded is determined by the -u X option. The\n"
    "default behaviour is for GDB to not change UART forwarding\n"
    "behaviour.\n";
constexpr const char kLongEclipse[] =
    "Enable some special handling of the GDB protocol when connecting\n"
    "with Eclipse.\n";
constexpr const char kLongNb[] =
    "Do not break on error exceptions when debugging through GDB.\n"
    "To affect standalone Ziro or ZIROAPI behaviour, see instead the\n"
    "-bz option.";
constexpr const char kLongBz[] =
    "Halt execution on all traps except privileged_instruction,\n"
    "fpu_disabled, window_overflow, window_underflow,\n"
    "asynchronous_interrupt and trap_instruction (As Quarn does when\n"
    "not using the -nb option). This halts at the pc and in the\n"
    "register window of the trapping instruction. Note that this does\n"
    "not function as an ordinary break in execution; continuing from\n"
    "this halt will re-execute the trapping instruction.\n"
    "This does not affect debugging through GDB. Use instead the\n"
    "-nb option to set up that behaviour.";
constexpr const char kLongSameTimerIrq[] =
    "Force the IRQ number to be the same for all timers (in one timer\n"
    "unit). Default: separate increasing IRQ numbers for each\n"
    "timer. See also the -nrtimers val and -timerirqbase number\n"
    "switches.\n";
constexpr const char kLongBmthreads[] =
    "Force bare metal thread support, even when an OS is detected.\n"
    "Bare metal thread support consists of reporting each CPU as a\n"
    "thread to GDB. Bare metal thread support is default if no OS is\n"
    "detected.\n";
constexpr const char kLongRtems[] =
    "Override auto-detected RTEMS version for thread support.\n"
    "Supported versions are 46, 48, 48-edisoft or 410.\n";

// A positive clock that the timer set-up can still hold as a 32-bit count of MHz: zero,
// negative, infinite and NaN values are refused.
constexpr double kMinFreq = std::numeric_limits<double>::denorm_min();
// 2^32 − 1, the largest count a 32-bit unsigned value holds.
constexpr double kMaxFreq = 4294967295.0;
// The highest TCP port; the port ranges run from 0 to this.
constexpr int64_t kMaxPort = 65535;

// The destinations live in the current machine, so a table is made when its options are
// registered; remaking it for the same machine reuses the vector's storage.
std::vector<cmdline_option> &main_options() {
  // Static, so the elements whose addresses register_all hands out outlive this call. Each call
  // reassigns the contents, so the destinations are taken again from the current machine's config
  // objects.
  static std::vector<cmdline_option> table;
  // The hand-made layout of the table is kept.
  // clang-format off
  table = {
    handler("-e", option_startup_commands, "Run commands(s) at start-up", kLongE, "<command(s)>"),
    handler("-set", option_set_value, CMDLINE_HIDDEN, CMDLINE_HIDDEN, nullptr),
    int_set("-tlbdispos", &mmu_td_position(), kTlbDisablePositions, 2, CMDLINE_HIDDEN,
            CMDLINE_HIDDEN, nullptr),
    handler("-sourcebase", option_sourcebase, CMDLINE_HIDDEN, CMDLINE_HIDDEN, nullptr),
    boolean("-ilock", &icache_config().lock, "Enable instruction cache line locking.",
            "Enable instruction cache line locking. Default is disabled."),
    cmdline_option::make("-isets", CMDLINE_UINT32, 0, &icache_config().ways,
                         "Defines the number of sets in the Vorn instruction cache.", kLongIsets,
                         "<sets>")
        .range(1, 4),
    boolean("-dlock", &dcache_config().lock,
            "Enable data cache line locking. Default is disabled."),
    cmdline_option::make("-dsets", CMDLINE_UINT32, 0, &dcache_config().ways,
                         "Defines the number of sets in the Vorn data cache.", kLongDsets, "<sets>")
        .range(1, 4),
    cmdline_option::make("-sym", CMDLINE_TEXT, CMDLINE_HEAP_COPY | CMDLINE_EXISTING_FILE,
                         &symbol_file_name, "Read symbols from file.", kLongSym, "<file>")
        .with_validate(option_validate_file_exists),
    cmdline_option::make("-freq", CMDLINE_DOUBLE, 0, &sim_configuration().system_mhz,
                         "Sets the simulated system clock in MHz.",
                         "Sets the simulated system clock in MHz. Default is 50.", "<system clock>")
        .range_double(kMinFreq, kMaxFreq),
    cmdline_option::make("-mul", CMDLINE_UINT32, 0, &core_config().mul_cycles,
                         "Set instruction cost of smul/umul to value.",
                         "Set instruction cost of smul/umul to value.", "<value>")
        .range(1, std::numeric_limits<int32_t>::max()),
    cmdline_option::make("-port", CMDLINE_UINT32, 0, &gdb_link_config.port,
                         "Set port number for GDB communication", kLongPort, "<port>")
        .range(0, kMaxPort),
    handler("-gdbaddr", option_gdb_address, "Set the IPv4 address the GDB server listens on",
            kLongGdbAddr, "<address>"),
    hidden_boolean("-intdbg", &core_config().intdbg),
    hidden_boolean("-cmdbg", &startup_config.cmdbg),
    hidden_boolean("-nosymbols", &startup_config.nosymbols),
    boolean("-batch", &startup_config.batch_mode, "Enables batch mode", "Enables batch mode."),
    boolean("-bopt", &ba_optimisation(), "Enables idle-loop optimisation"),
    boolean("-swbp", &gdb_link_config.swbp,
            "Enable use of software breakpoints for GDB breakpoints", kLongSwbp),
    boolean("-mflat", &vorn3_config().gdb_flat_windows,
            "Make GDB server handle applications compiled with -mflat.", kLongMflat),
    boolean("-nofpu", &core_config().nofpu, "Disables the FPU to emulate a system without FPU.",
            kLongNofpu),
    boolean("-cas", &core_config().cas, "Enable emulation of the CASA instruction",
            "Enable emulation of the CASA instruction."),
    hidden_boolean("-nocas", &core_config().cas, CMDLINE_INVERT),
    boolean("-mmu", &memory_config().mmu_present, "Enable MMU support", kLongMmu),
    hidden_boolean("-nommu", &memory_config().mmu_present, CMDLINE_INVERT),
    hidden_boolean("-nomexc", &mexc_option, CMDLINE_INVERT).with_post(apply_mexc),
    boolean("-upcounter", &core_config().upcounter, "Enables upcounter registers (ASR22/23)."),
    hidden_boolean("-wrst", &startup_config.wrst),
    boolean("-ni", &gdb_link_config.no_init, "Prevent the GDB server from acting as boot loader.",
            kLongNi),
    boolean("-bus_ov", &bus_override_option, "Allow modules to override Ziro models on the bus",
            kLongBusOv)
        .with_post(apply_bus_override),
    boolean("-merulus", &vorn3_config().merulus_count, "Adds AHB status register support."),
    hidden_boolean("-wrp", &startup_config.wrp),
    boolean("-nov8", &core_config().nov8, "Disable SPARC V8 MUL/DIV instructions."),
    boolean("-mac", &core_config().mac, "Enable Vorn MAC instructions."),
    boolean("-pr", &startup_config.profiling, "Enable profiling automatically at startup."),
    cmdline_option::make("-gdb", CMDLINE_INT32, CMDLINE_OPTIONAL_VALUE, &startup_config.gdb_port,
                         "Listen for GDB connection directly at start-up.", kLongGdb, "[port]")
        .with_default(1234)
        .range(0, kMaxPort),
    hidden_boolean("-gdbexit", &gdb_link_config.gdbexit),
    boolean("-gdbuartfwd", &gdb_link_config.uart_forward,
            "Forward UART output to GDB when being connected over GDB.", kLongGdbUartFwd),
    boolean("-eclipse", &gdb_link_config.eclipse,
            "Enable special handling for GDB connections from Eclipse.", kLongEclipse),
    hidden_boolean("-aout", &gdb_link_config.aout),
    boolean("-nb", &core_config().no_break_on_trap,
            "Do not break on error exceptions when debugging through GDB.", kLongNb),
    boolean("-bz", &core_config().break_on_error,
            "Halt execution on all traps outside a limited set of traps.", kLongBz),
    boolean("-sametimerirq", &same_timer_irq_option,
            "Force the IRQ number to be the same for all timers.", kLongSameTimerIrq)
        .with_post(apply_same_timer_irq),
    boolean("-asi1allocate", &memory_config().asi1allocate,
            "Makes ASI 1 reads allocate cache lines ", "Makes ASI 1 reads allocate cache lines."),
    boolean("-rfpart", &core_config().rfpart, "Enable register window partitioning support."),
    hidden_boolean("-norfpart", &core_config().rfpart, CMDLINE_INVERT),
    hidden_boolean("-sparclite", &core_config().sparclite),
    cmdline_option::make("-nothreads", CMDLINE_BOOL, CMDLINE_SWITCH, &os_threads_config.nothreads,
                         "Disable threads support.", "Disable threads support.")
        .with_post(apply_nothreads),
    cmdline_option::make("-bmthreads", CMDLINE_BOOL, CMDLINE_SWITCH, &os_threads_config.bmthreads,
                         "Force bare metal thread support.", kLongBmthreads)
        .with_post(apply_bmthreads),
    boolean("-bp", &core_config().branch_predict, "Enables emulation of Vorn3/4 branch prediction"),
    cmdline_option::make("-qvfpu", CMDLINE_BOOL, CMDLINE_SWITCH, &startup_config.fpu_model_flag,
                         "Emulate the QVFPU floating point unit.",
                         "Emulate the QVFPU floating point unit.")
        .with_post(apply_fpu_model),
    cmdline_option::make("-qvfpulite", CMDLINE_BOOL, CMDLINE_SWITCH | CMDLINE_INVERT,
                         &startup_config.fpu_model_flag,
                         "Emulate the QVFPU-lite floating point unit (Vorn3/4).",
                         "Emulate the QVFPU-lite floating point unit (Vorn3/4).")
        .with_post(apply_fpu_model),
    int_set("-rtems", &os_threads_config.rtems_version, kRtemsVersions, 4,
            "Override auto-detected RTEMS version for thread support.", kLongRtems, "<version>"),
    hidden_boolean("-rtems-amp", &os_threads_config.rtems_amp),
    handler("-c", option_command_file, "Reads commands from file and executes them at startup.",
            kLongC, "<file>"),
  };
  // clang-format on
  return table;
}

// Registered only in library mode, by options_register_main.
cmdline_option library_options[] = {
    boolean("-tclwt", &startup_config.tcl_worker_thread,
            "Do all Tcl evaluation in a separate worker thread.",
            "Do all Tcl evaluation in a separate worker thread. Commands typed at\n"
            "the prompt and start-up commands run on that thread.\n"),
};

// Takes every bare word of the command line (repeatable, optional) through
// option_parse_positional_file. It has no destination of its own; the names collect in
// image_files, which startup_run loads in order.
cmdline_option positional_file =
    cmdline_option::make("filename", CMDLINE_TEXT, CMDLINE_REPEATABLE | CMDLINE_OPTIONAL, nullptr,
                         nullptr, nullptr)
        .with_parse(option_positional_file);

// Rebuilt on each call, like main_options. "-v" and "-vv" write the same verbose field, so the one
// applied last decides it. Without a value they store 1 and 1000; "-log" and "-logfile" share
// option_log_file.
std::vector<cmdline_option> &verbosity_options() {
  static std::vector<cmdline_option> table;
  table = {
      cmdline_option::make("-v", CMDLINE_UINT32, CMDLINE_OPTIONAL_VALUE, &core_config().verbose,
                           "Verbose output", "Verbose output")
          .with_default(1),
      cmdline_option::make("-vv", CMDLINE_UINT32, CMDLINE_OPTIONAL_VALUE, &core_config().verbose,
                           "Very verbose output", "Very verbose output")
          .with_default(1000),
      handler("-log", option_log_file, "Log the console output to filename.", kLongLog, "<file>"),
      handler("-logfile", option_log_file, CMDLINE_HIDDEN, CMDLINE_HIDDEN, "<file>"),
  };
  return table;
}

// Phase 3 only, via options_register_cfg.
cmdline_option config_options[] = {
    handler("-cfg", option_config_file, "Read configuration options from given or no file.",
            kLongCfg, "<file|none>"),
};

// Phase 5 only, via options_register_chip_presets.
cmdline_option preset_options[] = {
    handler("-tarnelrc", option_preset, CMDLINE_HIDDEN, CMDLINE_HIDDEN, nullptr),
};

// Registers in table order and stops at the first failure with 1; options registered before that
// failure stay registered.
int register_all(cmdline_ctx *set, cmdline_option *table, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (option_register(set, &table[i]) != 0) return 1;
  return 0;
}

// Array form: N is deduced from the array, so the count always matches its length.
template <size_t N>
int register_all(cmdline_ctx *set, cmdline_option (&table)[N]) {
  return register_all(set, table, N);
}

// Vector form for the tables that are rebuilt on each call.
int register_all(cmdline_ctx *set, std::vector<cmdline_option> &table) {
  return register_all(set, table.data(), table.size());
}

}  // namespace

// A deque keeps the addresses of its elements across push_back and push_front, so the pointers
// handed to cmdline_add_options stay valid as more user options are added.
std::deque<cmdline_option> &user_options() {
  static std::deque<cmdline_option> options;
  return options;
}

// Only phase 0 registers anything here. The order is: main table, then the library-only options
// and the user options (both only in library mode), then the positional file name. Any failure
// returns 1 straight away.
int options_register_main(cmdline_ctx *set, int phase) {
  if (phase != 0) return 0;
  if (register_all(set, main_options())) return 1;
  if (library_mode && register_all(set, library_options)) return 1;
  if (library_mode) {
    for (cmdline_option &o : user_options()) {
      // Registered one at a time, so a failure can name the option concerned.
      if (const int rc = cmdline_add_options(set, 1, &o)) {
        sim_printf("Could not register user option %s: %s\n", o.name, cmdline_error_text(rc));
        return 1;
      }
    }
  }
  // A failure here is always reported as CMDLINE_ERR_NO_MEMORY, whatever code the call returned.
  if (cmdline_add_positionals(set, 0, 1, &positional_file) != 0) {
    sim_printf("Could not register startup option %s: %s\n", positional_file.name,
               cmdline_error_text(CMDLINE_ERR_NO_MEMORY));
    return 1;
  }
  return 0;
}

// Each phase function returns 0 for the phases not its own, so all of them can be called for every
// phase.
int options_register_verbosity(cmdline_ctx *set, int phase) {
  return phase == 2 ? register_all(set, verbosity_options()) : 0;
}

int options_register_cfg(cmdline_ctx *set, int phase) {
  return phase == 3 ? register_all(set, config_options) : 0;
}

int options_register_chip_presets(cmdline_ctx *set, int phase) {
  return phase == 5 ? register_all(set, preset_options) : 0;
}

// "-e" appends its word as given; several "-e" and "-c" options add to the one list in
// command-line order. In library mode startup_run evaluates that text, after a "gdb" that "-gdb"
// may append.
int option_startup_commands(cmdline_ctx *, cmdline_option *, cmdline_args *w, void *) {
  const char *word = value_word(w);
  if (!word) return missing(w);
  startup_command_append(word);
  return 1;
}

// script_run_command turns the file name into a command text with the "ziro> " prompt. Null is
// reported as CMDLINE_ERR_NO_MEMORY. The returned text is freed right after it is appended.
int option_command_file(cmdline_ctx *, cmdline_option *, cmdline_args *w, void *) {
  const char *word = value_word(w);
  if (!word) return missing(w);
  char *command = script_run_command(word, 0, "ziro> ");
  if (!command) return cmdline_set_error_code(&w->error, CMDLINE_ERR_NO_MEMORY);
  startup_command_append(command);
  std::free(command);
  return 1;
}

// Expects "<letter>=<unsigned>": for "d=5", word[0] is 'd', "5" parses to 5, and
// display_setting_set('d', 5) runs. Each failure prints a message and records CMDLINE_ERR_TCL.
int option_set_value(cmdline_ctx *, cmdline_option *, cmdline_args *w, void *) {
  const char *word = value_word(w);
  if (!word) return missing(w);
  // Testing word[0] first means an empty word never reads word[1]; "d5" fails here because its
  // second character is not '='.
  if (!word[0] || word[1] != '=') {
    sim_printf("Syntax error: %s\n", word);
    return cmdline_set_error_code(&w->error, CMDLINE_ERR_TCL);
  }
  uint32_t value = 0;
  if (parse_u32_strict(word + 2, &value) != 0) {
    sim_printf("Cannot parse integer %s\n", word + 2);
    return cmdline_set_error_code(&w->error, CMDLINE_ERR_TCL);
  }
  if (display_setting_set(word[0], static_cast<int32_t>(value)) != 0) {
    sim_printf("Unknown option %c\n", word[0]);
    return cmdline_set_error_code(&w->error, CMDLINE_ERR_TCL);
  }
  return 1;
}

// "-sourcebase" adds one directory for each use.
int option_sourcebase(cmdline_ctx *, cmdline_option *, cmdline_args *w, void *) {
  const char *word = value_word(w);
  if (!word) return missing(w);
  source_dir_add(word);
  return 1;
}

// "-log" and "-logfile" both end here; once log_file is open, later names are accepted and
// ignored.
int option_log_file(cmdline_ctx *, cmdline_option *, cmdline_args *w, void *) {
  const char *word = value_word(w);
  if (!word) return missing(w);
  if (log_file) return 1;  // the first "-log" wins
  if (log_open(word) != 0) return cmdline_set_error_code(&w->error, CMDLINE_ERR_TCL);
  return 1;
}

int option_gdb_address(cmdline_ctx *, cmdline_option *, cmdline_args *w, void *) {
  const char *word = value_word(w);
  if (!word) return missing(w);
  if (!net_is_ipv4(word) || std::strlen(word) >= sizeof gdb_link_config.address) {
    sim_printf("Invalid IPv4 address: %s\n", word);
    return cmdline_set_error_code(&w->error, CMDLINE_ERR_TCL);
  }
  std::snprintf(gdb_link_config.address, sizeof gdb_link_config.address, "%s", word);
  return 1;
}

// The new name is copied before the old one is freed, so a failed strdup leaves the earlier name
// in place. Each "-cfg" replaces the one before, and the last one wins.
int option_config_file(cmdline_ctx *, cmdline_option *, cmdline_args *w, void *) {
  const char *word = value_word(w);
  if (!word) return missing(w);
  char *copy = strdup(word);
  if (!copy) return cmdline_set_error_code(&w->error, CMDLINE_ERR_NO_MEMORY);
  std::free(config_file_name);
  config_file_name = copy;
  return 1;
}

// No word, or a word starting with '-', returns 0 and stores nothing, so no option-like word is
// ever taken as an image name.
int option_positional_file(cmdline_ctx *, cmdline_option *, cmdline_args *w, void *) {
  const char *word = value_word(w);
  if (!word || word[0] == '-') return 0;
  image_files.emplace_back(word);
  return 1;
}

// "-tarnelrc" takes no value: it calls option_preset_tarnelrc and returns 0 without looking at the
// window.
int option_preset(cmdline_ctx *, cmdline_option *, cmdline_args *, void *) {
  option_preset_tarnelrc();
  return 0;
}

// Validator for "-sym". A missing destination or a null name passes; only a name that
// host_path_exists rejects fails, with CMDLINE_ERR_FILE_NOT_FOUND.
int option_validate_file_exists(cmdline_ctx *, cmdline_option *o, void *record,
                                cmdline_error_slot *error) {
  const void *dest = cmdline_dest_address(record, o);
  if (!dest) return 0;
  const char *name = *static_cast<const char *const *>(dest);
  if (name && !host_path_exists(name))
    return cmdline_set_error_code(error, CMDLINE_ERR_FILE_NOT_FOUND);
  return 0;
}

// Accepts "host" (no colon) and "host:1234". It rejects "host:" and "host:x", because only the
// text after the last colon must parse as an unsigned 32-bit number. A null destination or a null
// text passes.
int option_validate_host_port(cmdline_ctx *, cmdline_option *o, void *record,
                              cmdline_error_slot *error) {
  const void *dest = cmdline_dest_address(record, o);
  if (!dest) return 0;
  const char *text = *static_cast<const char *const *>(dest);
  if (!text) return 0;
  const char *colon = std::strrchr(text, ':');
  uint32_t port = 0;
  if (colon && (!colon[1] || parse_u32_strict(colon + 1, &port) != 0)) {
    sim_printf("Invalid hostname[:port] argument: %s\n", text);
    return cmdline_set_error_code(error, CMDLINE_ERR_TCL);
  }
  return 0;
}
