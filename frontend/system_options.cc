// The start-up options of the system model, the memory controller and the host serial
// ports. Their owners describe them as data (name, kind, range or choices, an apply
// function); here each becomes a parser descriptor whose value is applied after the parse.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/output.h"
#include "frontend/startup_options.h"
#include "system/devices/mctrl.h"
#include "system/devices/serial_port.h"
#include "system/devices/uart.h"
#include "system/machine.h"
#include "system/vorn3.h"

namespace {

// One option of another owner: its descriptor, the value the parser stores, and the
// choice words of a set.
struct option_slot {
  // The parser writes into number or text of this same slot, and user_data points back at the
  // slot, so a slot must never move once it is built; the slots are therefore held by unique_ptr.
  cmdline_option option{};
  int64_t number = 0;
  const char *text = nullptr;
  std::vector<std::string> choice_words;
  // Each entry points into a string of choice_words. These pointers are only valid while
  // choice_words is left unchanged after make_set has built them.
  std::vector<const char *> choices;  // the set's entries: one text key each
  const vorn3_option *system = nullptr;
  const memctrl_option *memctrl = nullptr;
  // -1 means the slot has no serial port. apply_slot checks system first, then memctrl, then uart.
  int uart = -1;
  std::string name, short_help, long_help;
};

// The value an apply function takes: null for a switch, else the word.
const char *applied_word(const option_slot &slot, char *buffer, size_t size) {
  // A switch passes null. A set or text passes the stored word. An integer is printed into the
  // caller's buffer, so 4096 becomes "4096".
  if (slot.option.type == CMDLINE_BOOL) return nullptr;
  if (slot.option.type == CMDLINE_SET || slot.option.type == CMDLINE_TEXT) return slot.text;
  std::snprintf(buffer, size, "%" PRId64, slot.number);
  return buffer;
}

// Runs after the parse and returns the owner's apply result. A slot with none of the three owners
// returns 1.
int apply_slot(cmdline_ctx *, cmdline_option *option, cmdline_error_slot *) {
  const auto *slot = static_cast<const option_slot *>(option->user_data);
  // This size holds any signed 64-bit value in decimal, which is at most 20 characters.
  char number[32];
  const char *word = applied_word(*slot, number, sizeof number);
  if (slot->system) return slot->system->apply(word);
  if (slot->memctrl) return slot->memctrl->apply(&memctrl_main(), word);
  if (slot->uart >= 0) return serial_port_set_device(slot->uart, word);
  return 1;
}

void make_set(option_slot *slot, const char *name, const char *short_help, const char *long_help,
              const char *syntax) {
  // The list is rebuilt from choice_words so that each pointer names a string that exists now.
  slot->choices.clear();
  for (const std::string &w : slot->choice_words) slot->choices.push_back(w.c_str());
  slot->option =
      cmdline_option::make(name, CMDLINE_SET, 0, &slot->text, short_help, long_help, syntax)
          .with_set(CMDLINE_TEXT, CMDLINE_TEXT, slot->choices.data(), sizeof(const char *),
                    static_cast<int>(slot->choices.size()), 0, 0)
          .with_post(apply_slot, slot);
}

// The system model's options: integers within the option's range (an apply function takes
// at most a 32-bit value), optional integers, choices and switches.
void make_system_slot(option_slot *slot, const vorn3_option *o) {
  slot->system = o;
  // An empty syntax text is passed on as null.
  const char *syntax = o->syntax && *o->syntax ? o->syntax : nullptr;
  switch (o->kind) {
    case VORN3_OPT_SWITCH:
      slot->option = cmdline_option::make(o->name, CMDLINE_BOOL, CMDLINE_SWITCH, &slot->number,
                                          o->short_help, o->long_help, syntax)
                         .with_post(apply_slot, slot);
      return;
    case VORN3_OPT_CHOICE:
      // The choices form a null-terminated list. A null list gives a set with no words.
      for (const char *const *c = o->choices; c && *c; ++c) slot->choice_words.emplace_back(*c);
      make_set(slot, o->name, o->short_help, o->long_help, syntax);
      return;
    default: {
      // The range is clamped so that apply never sees a value wider than 32 bits. A min of -2^40
      // becomes INT32_MIN, and a max of 2^40 becomes 4294967295.
      const int64_t low = o->min < INT32_MIN ? INT32_MIN : o->min;
      const int64_t high = o->max > UINT32_MAX ? UINT32_MAX : o->max;
      const uint32_t flags = o->kind == VORN3_OPT_OPTIONAL_INT ? CMDLINE_OPTIONAL_VALUE : 0;
      slot->option = cmdline_option::make(o->name, CMDLINE_INT64, flags, &slot->number,
                                          o->short_help, o->long_help, syntax)
                         .range(low, high)
                         .with_post(apply_slot, slot);
      return;
    }
  }
}

// The memory controller's options: switches, and choices listed by their syntax "<a|b|c>".
void make_memctrl_slot(option_slot *slot, const memctrl_option *o) {
  slot->memctrl = o;
  // A hidden option gets CMDLINE_HIDDEN for both help texts. Otherwise an empty help becomes null
  // and serves as both texts.
  const char *short_help = o->hidden ? CMDLINE_HIDDEN : (*o->help ? o->help : nullptr);
  const char *long_help = o->hidden ? CMDLINE_HIDDEN : short_help;
  // An empty syntax makes the option a switch.
  if (!*o->syntax) {
    slot->option = cmdline_option::make(o->name, CMDLINE_BOOL, CMDLINE_SWITCH, &slot->number,
                                        short_help, long_help)
                       .with_post(apply_slot, slot);
    return;
  }
  std::string inner = o->syntax;
  // The angle brackets are stripped, so "<a|b|c>" becomes "a|b|c".
  if (inner.size() >= 2 && inner.front() == '<' && inner.back() == '>')
    inner = inner.substr(1, inner.size() - 2);
  // The text is split at each bar. For "lru|rnd", the bar at 3 gives "lru" and start 4. No further
  // bar is found, so substr takes the rest, "rnd". A text without bars gives a single word.
  for (size_t start = 0;;) {
    const size_t bar = inner.find('|', start);
    slot->choice_words.push_back(inner.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  make_set(slot, o->name, short_help, long_help, o->syntax);
}

// The slots live as long as the program: option sets keep pointers to them.
std::vector<std::unique_ptr<option_slot>> &system_slots() {
  // The slots live as long as the program: option sets keep pointers to their descriptors and
  // values.
  static std::vector<std::unique_ptr<option_slot>> slots;
  return slots;
}

// An option that already has a slot reuses it, so each set that registers it shares one descriptor
// and one stored value.
option_slot *system_slot(const vorn3_option *o) {
  for (auto &s : system_slots())
    if (s->system == o) return s.get();
  system_slots().push_back(std::make_unique<option_slot>());
  option_slot *slot = system_slots().back().get();
  make_system_slot(slot, o);
  return slot;
}

int register_slot(cmdline_ctx *set, option_slot *slot) {
  return option_register(set, &slot->option);
}

// Stops at the first name that cannot be found or registered and returns 1. Names already
// registered stay in the set.
int register_system_names(cmdline_ctx *set, std::initializer_list<const char *> names) {
  for (const char *name : names) {
    const vorn3_option *o = vorn3_option_find(name);
    if (!o) {
      sim_printf("Could not register startup option %s: %s\n", name,
                 cmdline_error_text(CMDLINE_ERR_NOT_IMPLEMENTED));
      return 1;
    }
    if (register_slot(set, system_slot(o)) != 0) return 1;
  }
  return 0;
}

}  // namespace

int options_register_system(cmdline_ctx *set, int phase) {
  if (phase != 0) return 0;
  return register_system_names(set, {"-uart_fs", "-fast_uart", "-u", "-uout", "-numcpus", "-stack",
                                     "-mcfg1", "-mcfg2", "-mcfg3"});
}

int options_register_cache_replacement(cmdline_ctx *set, int phase) {
  if (phase != 0) return 0;
  return register_system_names(set, {"-drepl", "-irepl"});
}

int options_register_processor(cmdline_ctx *set, int phase) {
  if (phase == 0)
    return register_system_names(set, {"-nwin", "-nrtimers", "-timerirqbase", "-ext"});
  if (phase != 1) return 0;
  // "-bootstrap", only when the system has a bootstrap register.
  int n = 0;
  // Registers every entry of the table that vorn3_options returns for 1, together with its count.
  const vorn3_option *table = vorn3_options(1, &n);
  for (int i = 0; i < n; ++i)
    if (register_slot(set, system_slot(&table[i])) != 0) return 1;
  return 0;
}

int options_register_memctrl(cmdline_ctx *set, int phase) {
  if (phase != 0) return 0;
  // The slots are built on the first phase-0 call. Later calls register the same slots again.
  static std::vector<std::unique_ptr<option_slot>> slots;
  if (slots.empty()) {
    for (const memctrl_option &o : memctrl_options) {
      slots.push_back(std::make_unique<option_slot>());
      make_memctrl_slot(slots.back().get(), &o);
    }
  }
  for (auto &s : slots)
    if (register_slot(set, s.get()) != 0) return 1;
  return 0;
}

int options_register_uart_ports(cmdline_ctx *set, int phase) {
  if (phase != 1) return 0;
  static std::vector<std::unique_ptr<option_slot>> slots;
  // The number of ports is the smaller of uart_count() and SERIAL_PORT_MAX. A slot is only created
  // for an index that has none yet, so a count that grows adds slots, while existing ones are
  // kept.
  for (int i = 0; i < static_cast<int>(uart_count()) && i < SERIAL_PORT_MAX; ++i) {
    if (static_cast<size_t>(i) >= slots.size()) {
      auto slot = std::make_unique<option_slot>();
      char text[160];
      std::snprintf(text, sizeof text, "-uart%d", i);
      // The name and help texts are copied into the slot's own strings, because the descriptor
      // keeps their c_str pointers.
      slot->name = text;
      std::snprintf(text, sizeof text, "This option connects UART%d to a serial device.", i);
      slot->short_help = text;
      std::snprintf(text, sizeof text,
                    "This option connects UART%d to a serial device. See also -u X\n"
                    "that is used to connect a UART to stdin/stdout.\n",
                    i);
      slot->long_help = text;
      slot->uart = i;
      // Each port gets a text option named "-uartN". After the parse, apply_slot passes the word
      // to serial_port_set_device with this port's index.
      slot->option =
          cmdline_option::make(slot->name.c_str(), CMDLINE_TEXT, 0, &slot->text,
                               slot->short_help.c_str(), slot->long_help.c_str(), "<device>")
              .with_post(apply_slot, slot.get());
      slots.push_back(std::move(slot));
    }
    if (register_slot(set, slots[static_cast<size_t>(i)].get()) != 0) return 1;
  }
  return 0;
}
