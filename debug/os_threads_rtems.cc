/*
 * Reads RTEMS thread state straight from simulated memory as big-endian words at offsets that
 * depend on the version. Every query starts a fresh walk, so nothing is kept between calls.
 * walk_begin resolves the version, the block layout, the executing id and the pointer tables of
 * the internal, classic and POSIX tables, and walk_threads then turns each control block into an
 * os_thread_entry. The list, find, register and backtrace functions are all built on that walk.
 * The executing thread is taken from processor 0's live state, and every other thread from its
 * saved context.
 */
#include "debug/os_threads_rtems.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/machine.h"
#include "core/output.h"
#include "core/symbol_lookup.h"
#include "debug/backtrace.h"
#include "debug/os_thread_settings.h"
#include "debug/registers.h"
#include "debug/symbols.h"

namespace {

// Words of every thread control block.
constexpr uint32_t TCB_ID = 8;
constexpr uint32_t TCB_NAME = 12;
constexpr uint32_t TCB_STATE = 16;
constexpr uint32_t TCB_PRIORITY = 20;
constexpr uint32_t TCB_MAX_BYTES = 416;

// The saved context (33 words): g0-g7, l0-l7, i0-i7, o0-o7 and PSR.
constexpr int CTX_G0 = 0;
constexpr int CTX_L0 = 8;
constexpr int CTX_I0 = 16;
constexpr int CTX_FP = 22;  // %i6
constexpr int CTX_I7 = 23;
constexpr int CTX_O0 = 24;
constexpr int CTX_O7 = 31;
constexpr int CTX_PSR = 32;

// A frame's save area: the caller's %fp and %i7.
constexpr uint32_t FRAME_SAVED_FP = 56;
constexpr uint32_t FRAME_SAVED_I7 = 60;

// An object table index is 16 bits wide; a larger maximum is not a table.
constexpr uint32_t TABLE_INDEX_LIMIT = 0xffff;
constexpr uint32_t MICROSECONDS_PER_TICK_DEFAULT = 10000;

// Where one version keeps a thread's fields (byte offsets in the block).
struct tcb_layout {
  uint32_t bytes;
  uint32_t wait_id;
  uint32_t entry;
  uint32_t run_time;
  bool run_time_in_ticks;  // 4.6: ticks executed; later: CPU time seconds, nanoseconds
  uint32_t context;
};

// Offsets differ by version and, for 4.8 and 4.10, by multiprocessing. For example,
// RTEMS_VERSION_48 with mp set gives entry 168 + 4 = 172 and context 224 + 8 = 232. The default
// case, which serves 4.6, is the only one that counts run time in ticks.
tcb_layout layout_of(int version, int mp) {
  const uint32_t m = mp ? 1 : 0;
  switch (version) {
    case RTEMS_VERSION_48: return {380, 32, 168 + 4 * m, 144, false, 224 + 8 * m};
    case RTEMS_VERSION_410: return {380, 32, 156 + 4 * m, 132 + 4 * m, false, 216};
    case RTEMS_VERSION_48_EDISOFT: return {416, 40, 196, 396, false, 256};
    default: return {380, 32, 164, 144, true, 224};
  }
}

enum class thread_table { internal, classic, posix };
struct table_ref {
  const char *symbol;
  thread_table kind;
};
constexpr table_ref kTables[] = {
    {RTEMS_INTERNAL_THREADS, thread_table::internal},
    {RTEMS_CLASSIC_TASKS, thread_table::classic},
    {RTEMS_POSIX_THREADS, thread_table::posix},
};

uint32_t read_bytes(uint32_t address, void *buffer, uint32_t length) {
  if (!machine_exists() || !the_system_ops().debug_mem_read) return 0;
  return the_system_ops().debug_mem_read(address, buffer, length);
}

uint32_t be_word(const uint8_t *b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

// count big-endian words in host order; false unless all were read.
bool read_words(uint32_t address, uint32_t *words, uint32_t count) {
  std::vector<uint8_t> bytes(count * 4u);
  if (read_bytes(address, bytes.data(), count * 4u) != count * 4u) return false;
  for (uint32_t i = 0; i < count; ++i) words[i] = be_word(&bytes[i * 4u]);
  return true;
}

bool read_word(uint32_t address, uint32_t *word) { return read_words(address, word, 1); }

// One thread control block as read from the target.
struct tcb_block {
  uint32_t address = 0;
  uint32_t words[TCB_MAX_BYTES / 4] = {};
  // Offsets are byte offsets into the block and must stay below TCB_MAX_BYTES. A walk fills only
  // the first layout.bytes of words.
  uint32_t at(uint32_t offset) const { return words[offset / 4]; }
  const uint32_t *context(const tcb_layout &l) const { return &words[l.context / 4]; }
};

uint32_t microseconds_per_tick() {
  uint32_t address = 0;
  uint32_t value = 0;
  if (symbol_lookup("_TOD_Microseconds_per_tick", &address) != 0 || !read_word(address, &value))
    return MICROSECONDS_PER_TICK_DEFAULT;
  return value;
}

// Whether the thread has run: a non-zero run time (4.6: in microseconds).
bool has_run(const os_thread_entry &e, const tcb_layout &l) {
  // The product is taken in 64 bits so that a nonzero count cannot wrap to zero. For example,
  // 65536 ticks of 65536 microseconds is 2^32, which a 32-bit product would turn into 0 and report
  // as never run.
  if (l.run_time_in_ticks)
    return uint64_t{static_cast<uint32_t>(e.ticks)} * microseconds_per_tick() != 0;
  return e.cpu_seconds != 0 || e.cpu_nanoseconds != 0;
}

// Everything a walk over the thread tables needs, read once.
struct table_walk {
  int version = 0;
  tcb_layout layout{};
  int32_t executing = -1;
  struct table {
    thread_table kind;
    std::vector<uint32_t> pointers;  // local table words 0 to maximum
  } tables[3];
};

// Reads the three objects information records and their pointer tables;
// false when one of them cannot be read.
bool walk_begin(table_walk *w) {
  w->version = rtems_version_get();
  w->layout = layout_of(w->version, rtems_mp());
  w->executing = rtems_executing_id();
  for (int t = 0; t < 3; ++t) {
    rtems_objects_info info{};
    // Any unreadable or invalid record aborts the whole walk, so a list is never built from only
    // some of the tables.
    if (rtems_objects_info_read(kTables[t].symbol, &info, w->version) < 0) return false;
    // The maximum is clamped to 16 bits so that a misread record cannot size a huge table. The
    // pointer table holds maximum + 1 words because index 0 is not an object and walk_threads
    // skips it.
    const uint32_t maximum = info.maximum < TABLE_INDEX_LIMIT ? info.maximum : TABLE_INDEX_LIMIT;
    w->tables[t].kind = kTables[t].kind;
    w->tables[t].pointers.assign(maximum + 1u, 0);
    if (!read_words(info.local_table, w->tables[t].pointers.data(), maximum + 1u)) return false;
  }
  return true;
}

// The entry of one thread control block.
void fill_entry(const table_walk &w, thread_table kind, const tcb_block &b, int32_t position,
                os_thread_entry *e) {
  const tcb_layout &l = w.layout;
  *e = os_thread_entry{};
  e->tcb = b.address;
  if (kind == thread_table::internal) {
    std::memcpy(e->name, "Int.", 5);
  } else {
    // Classic and POSIX names come from the 32-bit name word, highest byte first. Any byte outside
    // space to 'z' is shown as a space, so a word whose top byte is 0 starts with a blank.
    const uint32_t name = b.at(TCB_NAME);
    for (int i = 0; i < 4; ++i) {
      const char c = static_cast<char>(name >> (24 - 8 * i));
      e->name[i] = (c >= ' ' && c <= 'z') ? c : ' ';
    }
    e->name[4] = '\0';
  }
  e->cpu = -1;
  e->position = position;
  e->state = b.at(TCB_STATE);
  e->id = static_cast<int32_t>(b.at(TCB_ID));
  e->priority = static_cast<int32_t>(b.at(TCB_PRIORITY));
  if (l.run_time_in_ticks) {
    e->ticks = static_cast<int32_t>(b.at(l.run_time));
  } else {
    e->cpu_seconds = static_cast<int32_t>(b.at(l.run_time));
    e->cpu_nanoseconds = static_cast<int32_t>(b.at(l.run_time + 4));
  }
  e->wait_id = b.at(l.wait_id);
  e->entry = b.at(l.entry);
  // The executing thread's saved context is stale, so its program counter comes from processor 0.
  // Other threads show the saved o7 once they have run, and their entry point before that.
  if (e->id == w.executing)
    e->pc = cpu_first()->pc;
  else
    e->pc = has_run(*e, l) ? b.context(l)[CTX_O7] : e->entry;
}

// Visits the threads in table order until visit returns false; the number
// visited, or -1 when a table cannot be read. A block that cannot be read is
// no thread.
template <typename Visit>
int walk_threads(table_walk *w, Visit visit) {
  if (!walk_begin(w)) return -1;
  int count = 0;
  tcb_block block;
  for (const table_walk::table &t : w->tables) {
    for (size_t j = 1; j < t.pointers.size(); ++j) {
      const uint32_t pointer = t.pointers[j];
      if (pointer == 0) continue;
      block.address = pointer;
      // An unreadable block is skipped before count grows, so positions stay consecutive across
      // all three tables, starting at 1. The thread that stops the walk is included in the
      // returned count.
      if (!read_words(pointer, block.words, w->layout.bytes / 4)) continue;
      os_thread_entry e;
      fill_entry(*w, t.kind, block, count + 1, &e);
      ++count;
      if (!visit(t.kind, e, block)) return count;
    }
  }
  return count;
}

// The thread with the id, with its block; false when a table cannot be read.
// *found tells whether it exists.
bool find_thread(int32_t id, table_walk *w, os_thread_entry *entry, tcb_block *block, bool *found) {
  *found = false;
  const int n = walk_threads(w, [&](thread_table, const os_thread_entry &e, const tcb_block &b) {
    if (e.id != id) return true;
    *entry = e;
    *block = b;
    *found = true;
    return false;
  });
  return n >= 0;
}

void time_text(const os_thread_entry &e, char *text, size_t size) {
  const int32_t seconds = e.cpu_seconds;
  // Splits the seconds into hours, minutes and seconds, with the fraction folded into the last
  // field. For example, 3725 s and 500000000 ns give 1, 62 % 60 = 2 and 5.5, printed as
  // "1:2:5.500000".
  const double x = e.cpu_nanoseconds * 1e-9 + seconds % 60;
  if (seconds >= 3600)
    std::snprintf(text, size, "%d:%d:%f", seconds / 3600, (seconds / 60) % 60, x);
  else if (seconds < 60)
    std::snprintf(text, size, "%f", x);
  else
    std::snprintf(text, size, "%d:%f", seconds / 60, x);
}

constexpr const char *kHeadingTime =
    "  Name | Type     | Id         | Prio | Time (h:m:s)  | Entry point             | PC      "
    "                                     | State\n";
constexpr const char *kHeadingTicks =
    "  Name | Type     | Id         | Prio | Ticks    | Entry point             | PC           "
    "                                | State\n";
constexpr int DASHES = 135;
constexpr int STATE_INDENT = 113;

// The state column's pieces by bit, lowest first; Wmutex shows the object waited on.
constexpr const char *kStatePieces[] = {
    "| DORM              ",
    "| SUSP              ",
    "| TRANS             ",
    "| DELAY             ",
    "| Wtime             ",
    "| Wbuf              ",
    "| Wseg              ",
    "| Wmsg              ",
    "| Wevnt             ",
    "| Wsem              ",
    nullptr,
    "| Wcvar             ",
    "| Wjatx             ",
    "| Wrpc              ",
    "| Wrate             ",
    "| Wsig              ",
    "| Wisig             ",
};
constexpr int STATE_BITS = sizeof kStatePieces / sizeof kStatePieces[0];
constexpr int STATE_BIT_WMUTEX = 10;

constexpr const char *kStateNames[STATE_BITS] = {
    "dorm", "susp",   "trans", "delay", "Wtime", "Wbuf",  "Wseg", "Wmsg",  "Wevnt",
    "Wsem", "Wmutex", "Wcvar", "Wjatx", "Wrpc",  "Wrate", "Wsig", "Wisig",
};

void print_dashes() {
  char line[DASHES + 2];
  std::memset(line, '-', DASHES);
  line[DASHES] = '\n';
  line[DASHES + 1] = '\0';
  sim_puts(line);
}

void print_state(const os_thread_entry &e) {
  if (e.state == 0) {
    sim_printf("| READY             ");
    return;
  }
  bool first = true;
  for (int bit = 0; bit < STATE_BITS; ++bit) {
    if ((e.state & (1u << bit)) == 0) continue;
    // Each further set bit starts a new line padded to STATE_INDENT columns, so several bits show
    // one state per line. Bit 10 has no fixed piece because Wmutex also prints the id of the
    // object waited on.
    if (!first) sim_printf("\n%*s", STATE_INDENT, "");
    first = false;
    if (bit == STATE_BIT_WMUTEX)
      sim_printf("| Wmutex 0x%8x ", e.wait_id);
    else
      sim_printf("%s", kStatePieces[bit]);
  }
}

void print_thread(const os_thread_entry &e, const rtems_list_marks &marks, int32_t executing,
                  bool ticks) {
  // The type follows from the 1-based position compared with the list marks. With last_internal 2
  // and last_classic 5, positions 1-2 are internal, 3-5 classic and 6 onward posix.
  const char *type = e.position <= marks.last_internal  ? "internal"
                     : e.position <= marks.last_classic ? "classic "
                                                        : "posix   ";
  sim_printf("%s", e.id == executing ? "* " : "  ");
  if (ticks) {
    sim_printf("%s | %s | 0x%08x |  %3d | %8d ", e.name, type, static_cast<uint32_t>(e.id),
               e.priority, e.ticks);
  } else {
    char time[64];
    time_text(e, time, sizeof time);
    sim_printf("%s | %s | 0x%08x |  %3d |%14s ", e.name, type, static_cast<uint32_t>(e.id),
               e.priority, time);
  }
  sim_printf("| %-23s ", symbol_name_at(e.entry));
  const char *name = "";
  uint32_t start = 0;
  const bool found = symbol_function_at(e.pc, &name, &start) == 0;
  char pc[55];
  format_pc_symbol(pc, sizeof pc, e.pc, found ? name : "", e.pc - start);
  sim_printf("| %-44s ", pc);
  print_state(e);
  sim_printf("\n");
  print_dashes();
}

// One line of a saved thread's backtrace; true when pc lies in the entry function.
bool print_saved_frame(int index, uint32_t pc, uint32_t entry) {
  const char *name = "";
  uint32_t start = 0;
  uint32_t entry_start = 0;
  const char *entry_name = "";
  if (symbol_function_at(pc, &name, &start) != 0) {
    sim_printf("#%-2d  0x%08x\n", index, pc);
    return false;
  }
  sim_printf("#%-2d  0x%08x   %s + 0x%llx\n", index, pc, name,
             static_cast<unsigned long long>(pc - start));
  // Comparing function starts rather than addresses ends the backtrace at any pc that lies inside
  // the thread's entry function.
  return symbol_function_at(entry, &entry_name, &entry_start) == 0 && entry_start == start;
}

// The frames of a thread that is not running, from its saved context; at most
// as many as any backtrace, so a frame chain that loops ends.
void print_saved_backtrace(const os_thread_entry &e, const tcb_block &b, const tcb_layout &l) {
  sim_printf("\n    %%pc\n");
  if (!has_run(e, l)) {
    print_saved_frame(0, e.entry, e.entry);
    return;
  }
  const uint32_t *ctx = b.context(l);
  if (print_saved_frame(0, ctx[CTX_O7], e.entry)) return;
  if (print_saved_frame(1, ctx[CTX_I7], e.entry)) return;
  uint32_t fp = ctx[CTX_FP];
  for (int i = 2; i < BACKTRACE_MAX_FRAMES && fp != 0; ++i) {
    uint32_t pc = 0;
    uint32_t next = 0;
    // Each frame's save area holds the caller's i7 at fp + 60 and the caller's fp at fp + 56. A
    // failed read or a zero fp ends the chain, and BACKTRACE_MAX_FRAMES bounds a chain that loops.
    if (!read_word(fp + FRAME_SAVED_I7, &pc) || !read_word(fp + FRAME_SAVED_FP, &next)) return;
    if (print_saved_frame(i, pc, e.entry)) return;
    fp = next;
  }
}

}  // namespace

int rtems_mp() { return symbol_exists("_MPCI_Initialization"); }

int rtems_version() {
  uint32_t address = 0;
  if (symbol_lookup("_RTEMS_version", &address) != 0) return RTEMS_VERSION_46;
  // The text after its first four characters ("rtems-4.10.2" gives
  // "s-4.10.2"), terminated after the bytes that were read.
  char text[9] = {};
  // If fewer than 8 bytes are read, the string is still terminated, because the buffer starts
  // zeroed and is cut after n bytes.
  const uint32_t n = read_bytes(address + 4, text, 8);
  text[n < 8 ? n : 8] = '\0';
  int major = 0;
  int minor = 0;
  // Only major version 4 is recognised: minor 9 and above gives 410, 7 and 8 give 48, and anything
  // else gives 46. 48-edisoft is never detected here; it comes only from the configured value.
  if (std::sscanf(text, "s-%d.%d", &major, &minor) != 2 || major != 4) return RTEMS_VERSION_46;
  if (minor > 8) return RTEMS_VERSION_410;
  if (minor > 6) return RTEMS_VERSION_48;
  return RTEMS_VERSION_46;
}

int rtems_version_get() {
  const int32_t forced = os_threads_config.rtems_version;
  return forced != RTEMS_VERSION_DETECT ? forced : rtems_version();
}

int64_t rtems_objects_info_read(const char *symbol, rtems_objects_info *out, int version) {
  uint32_t address = 0;
  if (symbol_lookup(symbol, &address) != 0) return -1;
  // Versions other than 4.6 keep the maximum in the upper half of the word at offset 16, so
  // 0x00200000 means 32. 4.10 and 48-edisoft keep the local table pointer at offset 28, the others
  // at 32.
  const bool narrow_maximum = version != RTEMS_VERSION_46;
  const bool table_at_28 = version == RTEMS_VERSION_410 || version == RTEMS_VERSION_48_EDISOFT;
  uint32_t maximum = 0;
  if (!read_word(address, &out->api) || !read_word(address + 16, &maximum) ||
      !read_word(address + (table_at_28 ? 28 : 32), &out->local_table))
    return -1;
  out->maximum = narrow_maximum ? maximum >> 16 : maximum;
  // An API outside 1 to 3 rejects the record. The address is returned as int64_t so that every
  // 32-bit address stays distinct from -1.
  if (out->api < 1 || out->api > 3) return -1;
  return address;
}

int32_t rtems_executing_id() {
  uint32_t address = 0;
  uint32_t tcb = 0;
  uint32_t id = 0;
  // The executing pointer is followed only when it is nonzero, and the id is the word at TCB_ID in
  // that block.
  if (symbol_lookup("_Thread_Executing", &address) != 0 || !read_word(address, &tcb) || tcb == 0 ||
      !read_word(tcb + TCB_ID, &id))
    return -1;
  return static_cast<int32_t>(id);
}

int rtems_threads_readable() {
  if (!machine_exists()) return 0;
  cpu_state *cpu = cpu_first();
  // The result is 1 only when both function_on_stack checks on processor 0 return 0. Without a
  // machine it is 0.
  return function_on_stack(cpu, "_Thread_Dispatch") == 0 &&
         function_on_stack(cpu, "_CPU_Context_restore_heir") == 0;
}

int rtems_thread_list(os_thread_entry *array, int maximum, rtems_list_marks *marks) {
  rtems_list_marks m;
  table_walk w;
  int count = 0;
  const int n =
      walk_threads(&w, [&](thread_table kind, const os_thread_entry &e, const tcb_block &) {
        // The first test covers a maximum of 0 or less. The return value stops the walk once the
        // array is full.
        if (count >= maximum) return false;
        array[count++] = e;
        if (kind == thread_table::internal) m.last_internal = e.position;
        // Internal threads also move last_classic, so with no classic tasks the classic mark
        // equals the internal one and every later position is posix.
        if (kind != thread_table::posix) m.last_classic = e.position;
        m.last = e.position;
        return count < maximum;
      });
  if (n < 0) return -1;
  if (marks) *marks = m;
  return count;
}

int rtems_print_threads() {
  std::vector<os_thread_entry> list(OS_THREADS_MAX);
  rtems_list_marks marks;
  const int n = rtems_thread_list(list.data(), OS_THREADS_MAX, &marks);
  if (n <= 0) {
    sim_printf("Detected RTEMS, but cannot show threads\n");
    return -1;
  }
  const bool ticks = rtems_version_get() == RTEMS_VERSION_46;
  const int32_t executing = rtems_executing_id();
  sim_printf("\n");
  sim_puts(ticks ? kHeadingTicks : kHeadingTime);
  print_dashes();
  for (int i = 0; i < n; ++i) print_thread(list[static_cast<size_t>(i)], marks, executing, ticks);
  sim_printf("\n");
  return 0;
}

int rtems_thread_find(int32_t id, os_thread_entry *out) {
  table_walk w;
  os_thread_entry e{};
  tcb_block block;
  bool found = false;
  if (!find_thread(id, &w, &e, &block, &found)) return -1;
  if (found && out) *out = e;
  return found ? 1 : 0;
}

void rtems_print_backtrace(int id) {
  table_walk w;
  os_thread_entry e{};
  tcb_block block;
  bool found = false;
  const int32_t executing = rtems_executing_id();
  // -1 selects the executing thread. If that id cannot be read either, only a newline is printed.
  if (id == -1) id = executing;
  if (id == -1 || !find_thread(id, &w, &e, &block, &found) || !found) {
    sim_printf("\n");
    return;
  }
  // The executing thread is traced from processor 0's live registers, other threads from their
  // saved contexts.
  if (e.id == executing)
    backtrace_print(cpu_first());
  else
    print_saved_backtrace(e, block, w.layout);
  sim_printf("\n");
}

int rtems_thread_registers(int id, uint32_t out[72]) {
  // The array is zeroed first, so a missing or never-run thread yields all zeros together with a
  // return of 0.
  std::memset(out, 0, sizeof(uint32_t) * OS_THREAD_REGISTERS);
  table_walk w;
  os_thread_entry e{};
  tcb_block block;
  bool found = false;
  if (!find_thread(id, &w, &e, &block, &found)) return -1;
  if (!found || !has_run(e, w.layout)) return 0;
  const uint32_t *ctx = block.context(w.layout);
  // The context stores g, l, i, o, but the debugger numbers g 0-7, o 8-15, l 16-23 and i 24-31,
  // hence the reordering.
  for (int i = 0; i < 8; ++i) {
    out[REGNUM_G0 + i] = ctx[CTX_G0 + i];
    out[8 + i] = ctx[CTX_O0 + i];
    out[16 + i] = ctx[CTX_L0 + i];
    out[24 + i] = ctx[CTX_I0 + i];
  }
  out[REGNUM_PSR] = ctx[CTX_PSR];
  // The program counter is the saved o7, the same value the thread list shows for a thread that
  // has run.
  out[REGNUM_PC] = ctx[CTX_O7];
  return 0;
}

const char *rtems_state_name(const os_thread_entry *entry) {
  if (!entry) return "";
  if (entry->state == 0) return "ready";
  // Only the lowest set bit is named; a state whose bits all lie above the table gives "".
  for (int bit = 0; bit < STATE_BITS; ++bit)
    if (entry->state & (1u << bit)) return kStateNames[bit];
  return "";
}

void format_pc_symbol(char *buffer, size_t size, uint32_t pc, const char *name, uint32_t offset) {
  if (name && *name)
    std::snprintf(buffer, size, "0x%08x %s + 0x%llx", pc, name,
                  static_cast<unsigned long long>(offset));
  else
    std::snprintf(buffer, size, "0x%08x", pc);
}
