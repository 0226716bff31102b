/*
 * Serves the dcache and icache command groups, the mmu command and its sub-commands, walk, and
 * mcfg1..mcfg3, each registered as a static command descriptor. The cache handlers are shared by
 * both groups: each node's user pointer holds a cache_pick whose function chooses the data or
 * instruction cache of a processor, so print, query and flush differ only in that pointer. Most
 * handlers first split off trailing cpu words, which default to the current processor, then run
 * their work for each processor in the mask. mmu table uses the typed parser instead: a record is
 * allocated per call, filled by the parser from the registered options, read by the handler and
 * then freed.
 */
#include "tclcmd/cmd_cache.h"

#include <tcl.h>

#include <cstddef>
#include <new>

#include "core/interruptible.h"
#include "core/machine.h"
#include "core/numutil.h"
#include "core/output.h"
#include "debug/symbols.h"
#include "lib/ui/cmdline/cmdline.h"
#include "lib/ui/console/cmd.h"
#include "lib/ui/console/tclsh.h"
#include "system/cache.h"
#include "system/machine.h"
#include "tclcmd/cmd_args.h"

namespace {

cache_state *data_cache(cpu_state *cpu) { return cpu->dcache; }
cache_state *instruction_cache(cpu_state *cpu) { return cpu->icache; }
using cache_of_fn = cache_state *(*)(cpu_state *cpu);
// The node's user pointer points at one of these.
struct cache_pick {
  // Returns the cache of one processor. It may be null, and every handler skips such a processor.
  cache_of_fn of;
};
cache_pick data_pick = {data_cache};
cache_pick instruction_pick = {instruction_cache};

cache_of_fn cache_of(const cmd_node_data *data) {
  // Takes for granted that the node's user pointer is a cache_pick. Every cache_node entry below
  // passes data_pick or instruction_pick.
  return static_cast<cache_pick *>(data->user)->of;
}

// The processor header when more than one processor word was given.
void header_for(const cpu_words &w, cpu_state *cpu) {
  // With the default mask, or with a single cpu word, no header is printed. Two or more cpu words
  // give each processor its own header.
  if (w.taken > 1) print_cpu_header(cpu);
}

int cmd_cache_print(cmd_node_data *data, int, void *, Tcl_Interp *interp, int objc, int depth,
                    Tcl_Obj *const objv[], tclsh *) {
  cpu_words w;
  // The mask defaults to the current processor. Any word that is not a processor word is rejected
  // with a usage message.
  if (split_only_cpu_words(interp, objc, depth, objv, current_cpu_mask(), &w) != 0)
    return TCL_ERROR;
  const cache_of_fn cache = cache_of(data);
  for_each_cpu(w.mask, [&](cpu_state *cpu) {
    header_for(w, cpu);
    // A processor without this cache prints nothing, not even an error.
    if (cache(cpu)) cache_dump(cache(cpu));
  });
  return TCL_OK;
}

int resolve(const char *word, uint32_t *address) {
  if (address_from_text(word, address) == 0) return 0;
  // The message differs from parse_address_or_symbol's "no such symbol", so the cache, MMU and
  // walk commands share this one.
  sim_printf("Invalid address or symbol %s\n", word);
  return 1;
}

int cmd_cache_query(cmd_node_data *data, int, void *, Tcl_Interp *interp, int objc, int depth,
                    Tcl_Obj *const objv[], tclsh *) {
  cpu_words w;
  if (split_cpu_words(objc, depth, objv, current_cpu_mask(), &w) != 0) return TCL_ERROR;
  // Exactly one address word is required, both with and without cpu words.
  if (w.words.size() != 1) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "<addr|symbol> [cpuX]");
    return TCL_ERROR;
  }
  uint32_t address = 0;
  // The address is resolved once and then probed in the cache of each selected processor.
  if (resolve(w.words[0], &address) != 0) return TCL_ERROR;
  const cache_of_fn cache = cache_of(data);
  for_each_cpu(w.mask, [&](cpu_state *cpu) {
    header_for(w, cpu);
    if (cache(cpu)) cache_probe_print(cache(cpu), address);
  });
  return TCL_OK;
}

int cmd_cache_flush(cmd_node_data *data, int, void *, Tcl_Interp *interp, int objc, int depth,
                    Tcl_Obj *const objv[], tclsh *) {
  cpu_words w;
  if (split_cpu_words(objc, depth, objv, current_cpu_mask(), &w) != 0) return TCL_ERROR;
  uint32_t address = 0;
  // The address is resolved before the words are counted.
  if (!w.words.empty() && resolve(w.words[0], &address) != 0) return TCL_ERROR;
  // Because the address check runs first, two words whose first one does not resolve report the
  // address error and not the usage.
  if (w.words.size() > 1) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "[addr|symbol] [cpuX]");
    return TCL_ERROR;
  }
  const cache_of_fn cache = cache_of(data);
  for_each_cpu(w.mask, [&](cpu_state *cpu) {
    header_for(w, cpu);
    cache_state *c = cache(cpu);
    if (!c) return;
    // With no address word the whole cache is flushed. Otherwise only the line holding the address
    // is invalidated.
    if (w.words.empty())
      cache_flush(c);
    else
      cache_invalidate_address(c, address);
  });
  return TCL_OK;
}

const char *const kCacheRules[] = {"p 1 {print query flush}", "n ^(query|flush)$ S", nullptr};

// The node's user pointer picks the cache.
cmd_node cache_node(const char *name, cmd_handler handler, const char *help, cache_pick *cache) {
  // Arguments are given in field order, and the last one is the user pointer that cache_of reads
  // back.
  return cmd_node{name, handler, nullptr, nullptr, nullptr, nullptr, nullptr, 0, help, cache};
}

const cmd_node kDcacheNodes[] = {
    cache_node("print", cmd_cache_print, "Show the data cache contents", &data_pick),
    cache_node("query", cmd_cache_query, "How the data cache answers an address", &data_pick),
    cache_node("flush", cmd_cache_flush, "Flush the data cache or one of its lines", &data_pick),
    cmd_node{},
};
const cmd_node kIcacheNodes[] = {
    cache_node("print", cmd_cache_print, "Show the instruction cache contents", &instruction_pick),
    cache_node("query", cmd_cache_query, "How the instruction cache answers an address",
               &instruction_pick),
    cache_node("flush", cmd_cache_flush, "Flush the instruction cache or one of its lines",
               &instruction_pick),
    cmd_node{},
};

cmd_drv group_command(const char *name, const cmd_node *subcommands, const char *const *rules) {
  cmd_drv d = cmd_object(name, nullptr, subcommands, rules);
  // The group has no handler of its own, and this flag marks that one of its sub-commands must
  // follow the group name.
  d.node.flags = CMD_NODE_SUBCOMMAND_REQUIRED;
  return d;
}

cmd_drv dcache_cmd = group_command("dcache", kDcacheNodes, kCacheRules);
cmd_drv icache_cmd = group_command("icache", kIcacheNodes, kCacheRules);

}  // namespace

void register_cmd_dcache() { console_register_command(&dcache_cmd); }
void register_cmd_icache() { console_register_command(&icache_cmd); }

// The MMU commands.
namespace {

bool system_has_mmu() {
  // A system without an MMU prints the message, and its callers then return TCL_OK rather than an
  // error.
  if (memory_config().mmu_present) return true;
  sim_printf("System has no mmu\n");
  return false;
}

int parse_register_value(const char *word, uint32_t *value) {
  if (parse_u32_strict(word, value) == 0) return 0;
  sim_printf("Syntax error, invalid integer: %s\n", word);
  return 1;
}

// A listing that takes only cpu words: each named processor's header, then its lines.
int mmu_listing(Tcl_Interp *interp, int objc, int depth, Tcl_Obj *const objv[],
                void (*lines)(const mmu_state *m)) {
  // The MMU is checked before the words, so without an MMU even a bad cpu word gives no error.
  if (!system_has_mmu()) return TCL_OK;
  cpu_words w;
  if (split_only_cpu_words(interp, objc, depth, objv, current_cpu_mask(), &w) != 0)
    return TCL_ERROR;
  for_each_cpu(w.mask, [lines](cpu_state *cpu) {
    // Every processor gets a header, even when only one is listed; the cache commands behave
    // differently.
    print_cpu_header(cpu);
    lines(cpu->mmu);
  });
  return TCL_OK;
}

int cmd_mmu(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
            Tcl_Obj *const objv[], tclsh *) {
  return mmu_listing(interp, objc, depth, objv, [](const mmu_state *m) {
    // The addr field is the table pointer shifted left by 4: a pointer of 0x00001000 shows addr
    // 0x00010000.
    sim_printf("status: %s, ctrl: 0x%08x, ctx: 0x%02x, ctxptr: 0x%08x (addr 0x%08x)\n",
               m->enable ? "on" : "off", mmu_control_read(m), m->context, m->context_table_pointer,
               m->context_table_pointer << 4);
    sim_printf("fsr: 0x%08x, far: 0x%08x\n", mmu_fault_status_read(m), mmu_fault_address_read(m));
  });
}

// The register sub-commands: [value] [cpuX...], then each processor's line.
using mmu_set_fn = void (*)(mmu_state *mmu, uint32_t value);
using mmu_show_fn = void (*)(const mmu_state *mmu);

int mmu_register_command(Tcl_Interp *interp, int objc, int depth, Tcl_Obj *const objv[],
                         mmu_set_fn set, mmu_show_fn show, int usage_depth, const char *usage) {
  if (!system_has_mmu()) return TCL_OK;
  cpu_words w;
  if (split_cpu_words(objc, depth, objv, current_cpu_mask(), &w) != 0) return TCL_ERROR;
  // At most one value word is accepted. usage_depth tells how many leading words the usage message
  // repeats.
  if (w.words.size() > 1) {
    Tcl_WrongNumArgs(interp, usage_depth, objv, usage);
    return TCL_ERROR;
  }
  uint32_t value = 0;
  // The value is parsed before any processor is touched, so a bad value changes none of them.
  if (!w.words.empty() && parse_register_value(w.words[0], &value) != 0) return TCL_ERROR;
  for_each_cpu(w.mask, [&](cpu_state *cpu) {
    print_cpu_header(cpu);
    // The value is written first and then shown, so the printed line reflects the write. Without a
    // value the register is only shown.
    if (!w.words.empty()) set(cpu->mmu, value);
    show(cpu->mmu);
  });
  return TCL_OK;
}

int cmd_mmu_ctrl(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                 Tcl_Obj *const objv[], tclsh *) {
  return mmu_register_command(
      interp, objc, depth, objv, mmu_control_write,
      [](const mmu_state *m) { sim_printf("mmu ctrl: 0x%08x\n", mmu_control_read(m)); }, depth + 1,
      "[value] [cpuX]");
}

int cmd_mmu_ctx(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                Tcl_Obj *const objv[], tclsh *) {
  return mmu_register_command(
      interp, objc, depth, objv,
      [](mmu_state *m, uint32_t v) { mmu_register_write(m, MMU_REG_CONTEXT, v); },
      [](const mmu_state *m) { sim_printf("mmu ctx: 0x%08x\n", m->context); }, depth + 1,
      "[value] [cpuX]");
}

// A context table of 256 entries is aligned to its 1 KiB: the pointer's low 6 bits are 0.
int cmd_mmu_ctxptr(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                   Tcl_Obj *const objv[], tclsh *) {
  return mmu_register_command(
      interp, objc, depth, objv,
      [](mmu_state *m, uint32_t v) { m->context_table_pointer = v & ~0x3Fu; },
      [](const mmu_state *m) {
        sim_printf("mmu ctxptr: 0x%08x (addr 0x%08x)\n", m->context_table_pointer,
                   m->context_table_pointer << 4);
      },
      depth + 1, "[value] [cpuX]");
}

int cmd_mmu_debug(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                  Tcl_Obj *const objv[], tclsh *) {
  return mmu_register_command(
      interp, objc, depth, objv, [](mmu_state *m, uint32_t v) { m->debug_level = v; },
      [](const mmu_state *m) {
        sim_printf("mmu debugging: %d\n", static_cast<int>(m->debug_level));
      },
      1, "debug [value] [cpuX]");
}

int cmd_mmu_tlb(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                Tcl_Obj *const objv[], tclsh *) {
  return mmu_listing(interp, objc, depth, objv, [](const mmu_state *m) {
    mmu_tlb_print(m, 1);
    mmu_tlb_print(m, 0);
  });
}

// mmu table [-v] [ctx] [cpuN], read by the typed parser.
struct mmu_table_options {
  const char *prefix = "cpu";
  int cpu_words = 0;
  int cpu = -1;
  int32_t context = -1;
  int verbose = 0;
};

// The trailing processor word: cpuN or devN; a second one is a parse error.
int cpu_arg_option(cmdline_ctx *, cmdline_option *, cmdline_args *window, void *record) {
  // The record is the mmu_table_options that cmd_mmu_table_state_new allocated for this call.
  auto *o = static_cast<mmu_table_options *>(record);
  const char *word = nullptr;
  // Returns 0 without taking anything when the window is empty or when the word does not parse
  // with the prefix.
  if (window->count < 1 || !cmdline_word_text(window, 0, &word)) return 0;
  int n = 0;
  if (arg_parse_dev_index(word, o->prefix, &n) != 0) return 0;
  // A second processor word sets a parse error and returns -1. The first one is counted and its
  // number kept.
  if (o->cpu_words > 0) {
    window->error.code = CMDLINE_ERR_PARSE;
    return -1;
  }
  ++o->cpu_words;
  // The number is not range-checked here; cmd_mmu_table checks it against the processor count.
  o->cpu = n;
  return 1;
}

cmdline_option kMmuTableOptions[] = {
    cmdline_option::make("-v", CMDLINE_BOOL, CMDLINE_SWITCH, nullptr, "List every page",
                         "List every page on its own line")
        .at(offsetof(mmu_table_options, verbose)),
};
cmdline_option kMmuTableContext =
    cmdline_option::make("ctx", CMDLINE_INT32, CMDLINE_OPTIONAL, nullptr, "Context",
                         "The context whose tables are listed (default: the current one)")
        .at(offsetof(mmu_table_options, context));
cmdline_option kMmuTableCpu =
    cmdline_option::make("cpu#", CMDLINE_NONE, CMDLINE_OPTIONAL, nullptr, "Processor",
                         "The processor whose MMU is listed (default: the current one)")
        .with_parse(cpu_arg_option);

int cmd_mmu_table_options(tclsh *, cmd_node_data *data) {
  // Registers -v as a switch, then ctx as a positional with 0 to 1 occurrences, then the trailing
  // processor word.
  if (cmdline_add_options(data->parser, 1, kMmuTableOptions) != 0) return 1;
  if (cmdline_add_positionals(data->parser, 0, 1, &kMmuTableContext) != 0) return 1;
  return cmdline_add_trailing(data->parser, 1, &kMmuTableCpu) != 0;
}
int cmd_mmu_table_state_new(tclsh *, cmd_node_data *, void **record) {
  *record = new (std::nothrow) mmu_table_options;
  return *record ? 0 : 1;
}
void cmd_mmu_table_state_free(tclsh *, cmd_node_data *, void *record) {
  delete static_cast<mmu_table_options *>(record);
}

int cmd_mmu_table(cmd_node_data *, int, void *record, Tcl_Interp *interp, int, int,
                  Tcl_Obj *const[], tclsh *) {
  if (!system_has_mmu()) return TCL_OK;
  const auto *o = static_cast<const mmu_table_options *>(record);
  cpu_state *cpu = current_cpu();
  // Without a processor word the current processor is used. With one, its index must be below
  // cpu_count.
  if (o->cpu_words > 0) {
    if (o->cpu < 0 || o->cpu >= cpu_count()) {
      Tcl_SetObjResult(interp, Tcl_NewStringObj("CPU index out of range", -1));
      return TCL_ERROR;
    }
    cpu = &cpu_array()[o->cpu];
  }
  // -1 stands for "not given" and selects the processor's current context. Because ctx is an
  // int32, an explicit -1 selects it as well.
  const uint32_t context = o->context == -1 ? cpu->mmu->context : static_cast<uint32_t>(o->context);
  Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
  // The extra reference keeps the list alive across the DecrRefCount below. Tcl_SetObjResult takes
  // its own reference, so the result survives, and an interrupted listing frees the list instead.
  Tcl_IncrRefCount(list);
  print_cpu_header(cpu);
  mmu_table_print(cpu->mmu, context, o->verbose, list);
  const bool interrupted = work_interrupted();
  if (!interrupted) Tcl_SetObjResult(interp, list);
  Tcl_DecrRefCount(list);
  return interrupted ? TCL_ERROR : TCL_OK;
}

int cmd_walk(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
             Tcl_Obj *const objv[], tclsh *) {
  cpu_words w;
  // The cpu words are parsed before the MMU check, so a bad cpu word is an error even on a system
  // without an MMU.
  if (split_cpu_words(objc, depth, objv, current_cpu_mask(), &w) != 0) return TCL_ERROR;
  if (!system_has_mmu()) return TCL_OK;
  if (w.words.size() != 1) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "<address|symbol> [[ctx] [ctxtbl] | mmutbl] [cpuX]");
    return TCL_ERROR;
  }
  uint32_t address = 0;
  if (resolve(w.words[0], &address) != 0) return TCL_ERROR;
  for_each_cpu(w.mask, [&](cpu_state *cpu) {
    print_cpu_header(cpu);
    mmu_walk_print(cpu->mmu, address);
  });
  return TCL_OK;
}

const cmd_node kMmuNodes[] = {
    {"debug", cmd_mmu_debug, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
     "Set the MMU model's trace level", nullptr},
    {"ctrl", cmd_mmu_ctrl, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
     "Show or write the MMU control register", nullptr},
    {"ctx", cmd_mmu_ctx, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
     "Show or set the MMU context", nullptr},
    {"ctxptr", cmd_mmu_ctxptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
     "Show or set the context table pointer", nullptr},
    {"tlb", cmd_mmu_tlb, nullptr, nullptr, nullptr, nullptr, nullptr, 0, "Show the TLBs", nullptr},
    {"table", cmd_mmu_table, cmd_mmu_table_options, cmd_mmu_table_state_new,
     cmd_mmu_table_state_free, nullptr, nullptr, 0, "Show the page tables of a context", nullptr},
    cmd_node{},
};

const char *const kMmuRules[] = {"p 1 {debug ctrl ctx ctxptr tlb table}", nullptr};
const char *const kWalkRules[] = {"p 1 S", nullptr};

cmd_drv mmu_cmd = cmd_object("mmu", cmd_mmu, kMmuNodes, kMmuRules);

cmd_drv walk_cmd = cmd_object("walk", cmd_walk, nullptr, kWalkRules);

// mcfg1..mcfg3: the user reset value of register n, stored into the register at run start.
int mcfg_command(Tcl_Interp *interp, int objc, int depth, Tcl_Obj *const objv[], int n) {
  memctrl_state &mc = memctrl_main();
  // With only the command word, the stored user value of register n is printed, or the fact that
  // none is set. Index n - 1 maps mcfg1..mcfg3 to array slots 0..2.
  if (objc == depth + 1) {
    sim_printf("User defined mcfg%i reset value", n);
    if (mc.config.user_mcfg_set[n - 1])
      sim_printf(": 0x%08x\n", mc.config.user_mcfg[n - 1]);
    else
      sim_printf(" is not set\n");
    return TCL_OK;
  }
  // At most one value word is accepted. It must parse strictly as an unsigned 32-bit integer
  // before memctrl_set_user_mcfg stores it.
  if (objc > depth + 2) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "[value]");
    return TCL_ERROR;
  }
  const char *word = Tcl_GetString(objv[depth + 1]);
  uint32_t value = 0;
  if (parse_u32_strict(word, &value) != 0) {
    sim_printf("error: %s is not a valid integer\n", word);
    return TCL_ERROR;
  }
  memctrl_set_user_mcfg(&mc, n, value);
  return TCL_OK;
}

int cmd_mcfg1(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
              Tcl_Obj *const objv[], tclsh *) {
  return mcfg_command(interp, objc, depth, objv, 1);
}
int cmd_mcfg2(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
              Tcl_Obj *const objv[], tclsh *) {
  return mcfg_command(interp, objc, depth, objv, 2);
}
int cmd_mcfg3(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
              Tcl_Obj *const objv[], tclsh *) {
  return mcfg_command(interp, objc, depth, objv, 3);
}

cmd_drv mcfg_cmds[] = {cmd_object("mcfg1", cmd_mcfg1), cmd_object("mcfg2", cmd_mcfg2),
                       cmd_object("mcfg3", cmd_mcfg3)};

}  // namespace

// Adds each processor word to a mask (bit n for processor n, n below 64).
int cpu_mask_arg_option(cmdline_ctx *, cmdline_option *, cmdline_args *window, void *record) {
  auto *mask = static_cast<uint64_t *>(record);
  const char *word = nullptr;
  if (window->count < 1 || !cmdline_word_text(window, 0, &word)) return 0;
  int n = 0;
  // Words that do not parse, and numbers outside 0..63, are left untaken (0). The 64-bit shift
  // allows numbers up to 63; the processor count is not checked here.
  if (arg_parse_dev_index(word, "cpu", &n) != 0 || n < 0 || n >= 64) return 0;
  *mask |= uint64_t{1} << n;
  return 1;
}

void register_cmd_mmu() { console_register_command(&mmu_cmd); }
void register_cmd_walk() { console_register_command(&walk_cmd); }
void register_cmd_mcfg() {
  // Each of the three descriptors in mcfg_cmds is registered in order.
  for (cmd_drv &d : mcfg_cmds) console_register_command(&d);
}
