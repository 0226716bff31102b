// Run control words of the program's command (cont, go, boot, run, step,
// reset) and its settings, printing and listing words.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cpu.h"
#include "core/display_settings.h"
#include "core/event_queue.h"
#include "core/machine.h"
#include "core/numutil.h"
#include "core/output.h"
#include "core/run_loop.h"
#include "core/source_lines.h"
#include "core/version.h"
#include "system/devices/mctrl.h"
#include "system/machine.h"
#include "tclcmd/cmd_args.h"
#include "tclcmd/ziro_words.h"

namespace {

// The duration from argv[index] on; "none" when no word is left there.
int duration_from(int argc, const char *const *argv, int index, run_duration *d) {
  return parse_optional_duration(argc, argv, index, d);
}

// Any nonzero result of run_and_report becomes 1.
int run(Tcl_Interp *interp, const run_duration &d, int trace_level) {
  return run_and_report(interp, d, trace_level, 0) == 0 ? 0 : 1;
}

void set_pc(cpu_state *cpu, uint32_t address) {
  // The low two bits are cleared: 0x40000006 sets pc to 0x40000004 and npc to 0x40000008.
  cpu->pc = address & ~3u;
  cpu->npc = cpu->pc + 4;
}

// The start words' second word: an address, or "-t" for none so that a
// duration can follow. 0, or 1 after the symbol message.
struct start_words {
  bool has_address = false;
  uint32_t address = 0;
  run_duration duration{};
};
int parse_start_words(int argc, const char *const *argv, start_words *w) {
  int duration_index = argc;  // no address and no "-t": run without limit
  if (argc >= 2) {
    // With a second word present, the duration always starts at argv[2], whether argv[1] was "-t"
    // or an address.
    duration_index = 2;
    if (std::strcmp(argv[1], "-t") != 0) {
      if (parse_address_or_symbol(argv, 1, &w->address) != 0) return 1;
      w->has_address = true;
    }
  }
  return duration_from(argc, argv, duration_index, &w->duration);
}

// A whole-word unsigned number with a base prefix; no sign.
bool parse_unsigned_whole(const char *text, uint32_t *value) {
  // A '-' anywhere is refused, because strtoul accepts a sign and negates the result. Base 0 takes
  // the 0x and leading-0 octal prefixes.
  if (!*text || std::strchr(text, '-')) return false;
  errno = 0;
  char *end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 0);
  // end must reach the terminator, and a value above UINT32_MAX such as 0x100000000 is refused.
  if (errno != 0 || *end != '\0' || v > UINT32_MAX) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

void print_words(int (*print)(const char *, ...), int argc, const char *const *argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    // Words are joined with single spaces, and no words at all prints an empty line.
    if (i > 1) text += ' ';
    text += argv[i];
  }
  print("%s\n", text.c_str());
}

}  // namespace

int ziro_word_cont(Tcl_Interp *interp, int argc, const char *const *argv) {
  run_duration d{};
  if (duration_from(argc, argv, 1, &d) != 0) return 1;
  return run(interp, d, 0);
}

int ziro_word_go(Tcl_Interp *interp, int argc, const char *const *argv) {
  // go needs an address first, and "-t" in that place counts as a missing address.
  if (argc < 2 || std::strcmp(argv[1], "-t") == 0) {
    sim_printf("Missing address argument\n");
    return 1;
  }
  uint32_t address = 0;
  if (parse_address_or_symbol(argv, 1, &address) != 0) return 1;
  run_duration d{};
  if (duration_from(argc, argv, 2, &d) != 0) return 1;
  cpu_state *cpu = current_cpu();
  // Only the current processor's pc is set before the run.
  set_pc(cpu, address);
  sim_printf("Continuing CPU %d from 0x%08x\n", cpu->index, cpu->pc);
  return run(interp, d, 0);
}

int ziro_word_boot(Tcl_Interp *interp, int argc, const char *const *argv) {
  start_words w;
  if (parse_start_words(argc, argv, &w) != 0) return 1;
  // The restart comes after the arguments parse, so a bad word leaves the machine as it was. A
  // given address then overrides every processor's pc.
  if (sim_restart() != 0) return 1;
  if (w.has_address)
    for (int i = 0; i < cpu_count(); ++i) set_pc(&cpu_array()[i], w.address);
  // The message shows processor 0's pc, which is either the given address or what sim_restart set.
  sim_printf("Cold booting from 0x%08x\n", cpu_array()[0].pc);
  return run(interp, w.duration, 0);
}

int ziro_word_run(Tcl_Interp *interp, int argc, const char *const *argv) {
  start_words w;
  if (parse_start_words(argc, argv, &w) != 0) return 1;
  if (sim_restart() != 0) return 1;
  // Unlike boot, run calls the start hooks after the restart and before the pcs are set.
  run_start_hooks();
  if (w.has_address)
    for (int i = 0; i < cpu_count(); ++i) set_pc(&cpu_array()[i], w.address);
  sim_printf("Initializing and starting from 0x%08x\n", cpu_array()[0].pc);
  return run(interp, w.duration, 0);
}

int ziro_word_step(Tcl_Interp *interp, int argc, const char *const *argv) {
  int index = 1;
  int level = 1;
  if (argc >= 2 && std::strcmp(argv[1], "-v") == 0) {
    level = 2;
    index = 2;
  }
  // Without a duration word one instruction is run, and -v raises the trace level from 1 to 2.
  run_duration d{1, 0, 1};  // one instruction
  if (index < argc && parse_duration(argc, argv, index, &d) != 0) return 1;
  return run(interp, d, level);
}

int ziro_word_reset(Tcl_Interp *, int, const char *const *) { return sim_restart() == 0 ? 0 : 1; }

int ziro_word_debug(Tcl_Interp *, int argc, const char *const *argv) {
  // Without a level word the current level is only printed.
  if (argc >= 2) {
    uint32_t level = 0;
    if (!parse_unsigned_whole(argv[1], &level)) {
      sim_printf("error: %s is not a valid integer.\n", argv[1]);
      return 1;
    }
    core_config().verbose = static_cast<int>(level);
  }
  sim_printf("Debug level = %d\n", core_config().verbose);
  return 0;
}

int ziro_word_bopt(Tcl_Interp *, int argc, const char *const *argv) {
  if (argc >= 2) {
    uint32_t value = 0;
    if (!parse_unsigned_whole(argv[1], &value)) {
      sim_printf("error: %s is not a valid integer.\n", argv[1]);
      return 1;
    }
    // ba_optimisation returns a reference, so assigning to the call stores the new value.
    ba_optimisation() = static_cast<int>(value);
  }
  sim_printf("BA optimisation = %d\n", ba_optimisation());
  return 0;
}

int ziro_word_echo(Tcl_Interp *, int argc, const char *const *argv) {
  // echo prints through sim_printf and dbgecho through sim_printf_plain; both print the same
  // joined words.
  print_words(sim_printf, argc, argv);
  return 0;
}

int ziro_word_dbgecho(Tcl_Interp *, int argc, const char *const *argv) {
  print_words(sim_printf_plain, argc, argv);
  return 0;
}

int ziro_word_sourcebase(Tcl_Interp *, int argc, const char *const *argv) {
  // With no word the directories are listed with their indices. "clean" clears them, and any other
  // word is added as a directory.
  if (argc < 2) {
    for (int i = 0; i < source_dir_count(); ++i) sim_printf("%d:%s\n", i, source_dir_at(i));
  } else if (std::strcmp(argv[1], "clean") == 0) {
    source_dir_clear();
  } else {
    source_dir_add(argv[1]);
  }
  return 0;
}

int ziro_word_set(Tcl_Interp *, int argc, const char *const *argv) {
  // Only words of the form "c=value" act. Anything else, such as "ab" or an empty word, is ignored
  // and returns 0.
  if (argc < 2 || argv[1][0] == '\0' || argv[1][1] != '=') return 0;
  const char *text = argv[1] + 2;
  uint32_t value = 0;
  if (parse_u32_strict(text, &value) != 0) {
    sim_printf("error: %s is not a valid integer\n", text);
    return 1;
  }
  // The letter before '=' picks the setting, and the value is cast to signed: "x=0xffffffff"
  // stores -1.
  display_setting_set(argv[1][0], static_cast<int32_t>(value));
  return 0;
}

int ziro_word_vorn(Tcl_Interp *, int, const char *const *) {
  // Prints nothing when the system gives no print hook.
  if (the_system_ops().system_print_info) the_system_ops().system_print_info();
  return 0;
}

int ziro_word_event(Tcl_Interp *, int, const char *const *) {
  event_queue_print();
  return 0;
}

int ziro_word_printmemcfg2(Tcl_Interp *, int, const char *const *) {
  sdram_settings_print(&memctrl_main());
  return 0;
}

int ziro_word_version(Tcl_Interp *, int, const char *const *) {
  sim_printf("Ziro %s, built on %s, %s\n", ZIRO_VERSION_TEXT, ziro_build_date(), ziro_build_id());
  return 0;
}
