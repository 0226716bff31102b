// Register, FPU, backtrace and thread words of the program's command.
#include <cctype>
#include <cstring>
#include <string>

#include "core/cpu.h"
#include "core/disasm.h"
#include "core/machine.h"
#include "core/numutil.h"
#include "core/output.h"
#include "debug/backtrace.h"
#include "debug/os_threads.h"
#include "debug/registers.h"
#include "debug/window_table.h"
#include "tclcmd/cmd_args.h"
#include "tclcmd/ziro_words.h"

namespace {

// Copies the 32 registers of the given window through its map of pointers, then lets
// window_registers_shown pick the values the listing shows.
void print_window_table(const cpu_state *cpu, uint32_t window) {
  uint32_t r[32], shown[32];
  for (uint32_t k = 0; k < 32; ++k) r[k] = *cpu->wmaps[window][k];
  window_registers_shown(r, shown);
  sim_printf("%s", window_table_text(shown, window_table_style::listing).c_str());
}

void print_insn_at(cpu_state *cpu, uint32_t address) {
  uint32_t word = 0;
  disasm_read_word(cpu, address, &word);
  print_insn_line(address, word, 0);
  sim_printf("\n");
}

void print_registers(cpu_state *cpu) {
  // The window shown is the current one, with PSR_CWP masked out of psr.
  print_window_table(cpu, cpu->psr & PSR_CWP);
  sim_printf("\n psr: %08x   wim: %08x   tbr: %08x   y: %08x\n", cpu->psr, cpu->wim, cpu->tbr,
             cpu->y);
  sim_printf("\n pc: ");
  print_insn_at(cpu, cpu->pc);
  sim_printf(" npc:");
  print_insn_at(cpu, cpu->npc);
  if (cpu->in_error_mode) sim_printf("\n IU in error mode");
  sim_printf("\n\n");
}

// "w<n>": a window number that parses whole.
bool window_word(const char *word, uint32_t *n) {
  // "w3" gives 3. A word whose rest does not parse falls through to the register names.
  return word[0] == 'w' && parse_u32_strict(word + 1, n) == 0;
}

// g1-g7, o0-o7, l0-l7, i0-i7 (not sp, fp or rN): the window-relative index; -1 otherwise.
int old_window_index(const char *name) {
  // The first-letter filter keeps reg_window_index's other names (sp, fp, rN) out.
  if (!name[0] || !std::strchr("goli", name[0])) return -1;
  return reg_window_index(name);
}

// f0-f31 (also f00-f09): the register number; -1 for any other name.
int old_float_index(const char *name) {
  if (name[0] != 'f' || !std::isdigit(static_cast<unsigned char>(name[1]))) return -1;
  // "f7" gives 7. With two digits, "f07" gives 7, "f31" gives 31 and "f32" gives -1. More than two
  // digits give -1.
  if (!name[2]) return name[1] - '0';
  if (!std::isdigit(static_cast<unsigned char>(name[2])) || name[3]) return -1;
  const int n = (name[1] - '0') * 10 + (name[2] - '0');
  return n < 32 ? n : -1;
}

// The older displays' register names: 0 with the value, 1 for an unknown name.
int old_register_value(cpu_state *cpu, const char *name, uint32_t *value) {
  const system_ops &ops = the_system_ops();
  struct named {
    const char *name;
    uint32_t value;
  };
  // The fixed names are looked up first, and g0 always reads 0.
  const named fixed[] = {{"psr", cpu->psr}, {"tbr", cpu->tbr}, {"wim", cpu->wim}, {"y", cpu->y},
                         {"pc", cpu->pc},   {"npc", cpu->npc}, {"fsr", cpu->fsr}, {"g0", 0}};
  for (const named &n : fixed)
    if (std::strcmp(name, n.name) == 0) {
      *value = n.value;
      return 0;
    }
  const int index = old_window_index(name);
  // Only positive indices are read, through the current window's map of pointers.
  if (index > 0) {
    *value = *cpu->cur[index];
    return 0;
  }
  const int f = old_float_index(name);
  if (f >= 0) {
    *value = cpu->fregs[f ^ 1];
    return 0;
  }
  // asr20 answers only when the core has rfpart and the hook exists; otherwise it is an unknown
  // name.
  if (std::strcmp(name, "asr20") == 0 && core_config().rfpart && ops.asr20_read) {
    *value = ops.asr20_read(cpu);
    return 0;
  }
  // asr22 and asr23 need the upcounter option and their own hooks.
  if (core_config().upcounter) {
    if (std::strcmp(name, "asr22") == 0 && ops.asr22_read) {
      *value = ops.asr22_read(cpu);
      return 0;
    }
    if (std::strcmp(name, "asr23") == 0 && ops.asr23_read) {
      *value = ops.asr23_read();
      return 0;
    }
  }
  return 1;
}

// FPU register listing of one processor.
void print_fpu(cpu_state *cpu, bool verbose) {
  if (!cpu->fpu_present) {
    sim_printf("\n No FPU present\n");
    return;
  }
  // A disabled FPU is still listed after the notice.
  if (!(cpu->psr & PSR_EF)) sim_printf("\n FPU is disabled\n");
  const uint32_t fsr = cpu->fsr;
  sim_printf("\n fsr: %08x\n", fsr);
  if (verbose) {
    // Each field is taken by shift and mask. With fsr 0x40000000, RD is 0x40000000 >> 30 & 3 = 1.
    sim_printf("   RD:   %d\n", fsr >> 30 & 3);
    sim_printf("   TEM:  0x%02x\n", fsr >> 23 & 0x1f);
    sim_printf("   NS:   %d\n", fsr >> 22 & 1);
    sim_printf("   ver:  %d\n", fsr >> 17 & 7);
    sim_printf("   fft:  %d\n", fsr >> 14 & 7);
    sim_printf("   qne:  %d\n", fsr >> 13 & 1);
    sim_printf("   fcc:  %d\n", fsr >> 10 & 3);
    sim_printf("   aexc: 0x%02x\n", fsr >> 5 & 0x1f);
    sim_printf("   cexc: 0x%02x\n", fsr & 0x1f);
  }
  sim_printf("\n");
  bool marked = false;
  // Returns the mark for one value and records whether any mark was printed, so the note appears
  // only when needed.
  auto mark = [&](bool denormal) {
    if (!verbose || !denormal) return " ";
    marked = true;
    return "*";
  };
  for (int j = 0; j < 32; ++j) {
    const uint32_t bits = cpu->fregs[j ^ 1];
    // Every line shows the single value. Even lines add the double built from f(j) and f(j+1),
    // with f(j) as the high word.
    sim_printf(" f%02d  %08x  %14e%s ", j, bits, static_cast<double>(cpu->fs[j ^ 1]),
               mark(float_bits_denormal(bits)));
    if (j & 1) {
      sim_printf("\n");
    } else {
      const uint64_t dbits = uint64_t{bits} << 32 | cpu->fregs[(j + 1) ^ 1];
      sim_printf("%14e%s\n", cpu->fd[j / 2], mark(double_bits_denormal(dbits)));
    }
  }
  if (verbose && marked) sim_printf("Note: * - Denormalized\n");
}

}  // namespace

int ziro_word_reg(Tcl_Interp *, int argc, const char *const *argv) {
  cpu_state *cpu = current_cpu();
  if (argc < 2) {
    print_registers(cpu);
    return 0;
  }
  // Two or more words set the register named by argv[1] to argv[2], and any further words are
  // ignored.
  if (argc >= 3) {
    reg_set_by_name(cpu, argv[1], argv[2]);
    return 0;
  }
  uint32_t window = 0;
  if (window_word(argv[1], &window)) {
    // Windows run from 0 to last_window. A larger number only prints the valid range and still
    // returns 0.
    if (window > cpu->last_window)
      sim_printf("no such window %s (valid windows: w%d to w%d)\n", argv[1], 0,
                 static_cast<int>(cpu->last_window));
    else
      print_window_table(cpu, window);
    return 0;
  }
  uint32_t value = 0;
  if (old_register_value(cpu, argv[1], &value) != 0)
    sim_printf("no such register: %s\n", argv[1]);
  else
    sim_printf("%s: %d (0x%08x)\n", argv[1], static_cast<int32_t>(value), value);
  return 0;
}

int ziro_word_float(Tcl_Interp *, int argc, const char *const *argv) {
  uint32_t mask = 0;
  const int taken = parse_cpu_words(argc, argv, &mask, current_cpu_mask());
  if (taken < 0) return 1;
  // rest counts the words left besides the processor words, argv[0] included, so only "-v" may
  // follow the command word.
  const int rest = argc - taken;
  int used = 1;
  bool verbose = false;
  if (rest >= 2 && std::strcmp(argv[1], "-v") == 0) {
    verbose = true;
    used = 2;
  }
  if (rest > used) {
    sim_printf("wrong # args: should be \"float [-v] [cpuX]\"\n");
    return 1;
  }
  for (int i = 0; i < cpu_count(); ++i) {
    if (!(mask & (1u << i))) continue;
    cpu_state *cpu = &cpu_array()[i];
    if (taken > 1) print_cpu_header(cpu);
    print_fpu(cpu, verbose);
  }
  return 0;
}

int ziro_word_bt(Tcl_Interp *, int argc, const char *const *argv) {
  uint32_t mask = 0;
  const int taken = parse_cpu_words(argc, argv, &mask, current_cpu_mask());
  if (taken < 0) return 1;
  if (argc - taken > 1) {
    sim_printf("wrong # args: should be \"bt [cpuX]\"\n");
    return 1;
  }
  // Headers and blank lines separate the output only when more than one processor is selected.
  const bool several = cpu_mask_count(mask) > 1;
  for (int i = 0; i < cpu_count(); ++i) {
    if (!(mask & (1u << i))) continue;
    cpu_state *cpu = &cpu_array()[i];
    if (several) print_cpu_header(cpu);
    backtrace_print(cpu);
    if (several) sim_printf("\n");
  }
  return 0;
}

int ziro_word_thread(Tcl_Interp *, int argc, const char *const *argv) {
  // With no sub-command nothing is printed and 0 is returned.
  if (argc < 2) return 0;
  int id = -1;
  if (argc >= 3) {
    uint32_t value = 0;
    if (parse_u32_strict(argv[2], &value) != 0) {
      sim_printf("error: %s is not a valid integer\n", argv[2]);
      return 1;
    }
    // Without an id, -1 is passed to the thread printers.
    id = static_cast<int>(value);
  }
  const char *sub = argv[1];
  // Sub-commands match by prefix: "information" is info, "re" is regs, "bta" is bt and "sh" is
  // show.
  if (std::strncmp(sub, "info", 4) == 0) {
    os_threads_print_info();
  } else if (std::strncmp(sub, "re", 2) == 0) {
    os_threads_print_registers(id);
  } else if (std::strncmp(sub, "bt", 2) == 0) {
    os_threads_print_backtrace(id);
  } else if (std::strncmp(sub, "sh", 2) == 0) {
    os_threads_print_task(id);
  } else {
    sim_printf("Usage: thread info\n");
    sim_printf("Usage: thread regs|bt|show [id]\n");
    return 1;
  }
  return 0;
}
