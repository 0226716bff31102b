// Disassembly listings: instructions read from simulated memory through the
// debug path, with function names and source locations where known.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cpu.h"
#include "core/cpu_config.h"
#include "core/disasm.h"
#include "core/interruptible.h"
#include "core/machine.h"
#include "core/output.h"
#include "core/source_lines.h"
#include "core/symbol_lookup.h"

namespace {

// Upper bound on the configured window size; at 128 the window prints 64 lines up to PC and 64
// lines from nPC.
constexpr int32_t WINDOW_MAX = 128;

// Four bytes at a physical address in memory order; bytes that cannot be read are 0.
int read_bytes(uint32_t physical, uint8_t bytes[4]) {
  // The bytes are zeroed first, so an unreadable word disassembles as 0 and prints as 00000000.
  // This holds even when no debug reader is installed.
  memset(bytes, 0, 4);
  if (!the_system_ops().debug_mem_read) return 1;
  return the_system_ops().debug_mem_read(physical, bytes, 4) == 4 ? 0 : 1;
}

// Without a processor or an MMU debug translator, the virtual address is used unchanged as the
// physical one.
uint32_t physical_of(cpu_state *cpu, uint32_t address) {
  if (cpu && the_system_ops().mmu_debug_translate)
    return the_system_ops().mmu_debug_translate(cpu, address);
  return address;
}

// Memory order is big-endian: bytes[0] becomes bits 31-24 of the word. The read status is passed
// on, but the listings below ignore it and print the zero word.
int read_virtual(cpu_state *cpu, uint32_t address, uint8_t bytes[4], uint32_t *word) {
  int rc = read_bytes(physical_of(cpu, address), bytes);
  *word = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
          bytes[3];
  return rc;
}

// Location shown last by the window, so that repeats are not printed again.
std::string last_location;

void window_source(uint32_t address) {
  // The lookup runs a tool: only when something of it is shown.
  if (!source_display.print_locations && !source_display.print_lines) return;
  std::string location;
  if (source_line_lookup(address, &location) != 0) return;
  if (source_display.print_locations) source_location_changed(location, &last_location, 1);
  if (source_display.print_lines) print_source_line(location);
}

// The source location and line are printed before the instruction, so they appear above it. The
// text is unpadded, unlike the listing's.
void window_line(cpu_state *cpu, char mark, uint32_t address) {
  window_source(address);
  uint8_t bytes[4];
  uint32_t word;
  read_virtual(cpu, address, bytes, &word);
  char text[DISASM_TEXT_MAX];
  disassemble_instruction(text, sizeof text, address, word, 0);
  sim_printf("%c %08x  %08x  %s\n", mark, address, word, text);
}

}  // namespace

// Without a processor the word is still filled in from the untranslated address, but the result is
// 1.
int disasm_read_word(cpu_state *cpu, uint32_t address, uint32_t *word) {
  uint8_t bytes[4];
  uint32_t w;
  int rc = read_virtual(cpu, address, bytes, &w);
  if (word) *word = w;
  return cpu ? rc : 1;
}

void print_disassembly_lines(cpu_state *cpu, uint32_t address, int32_t count) {
  // The address is aligned down to a word, so 0x1003 lists from 0x1000.
  address &= ~3u;
  if (count == 0) return;
  uint32_t start = address;
  // The magnitude is taken through int64_t, so the negation of INT32_MIN (2147483648) fits.
  uint64_t lines = count > 0 ? static_cast<uint64_t>(count) : -static_cast<int64_t>(count);
  // For example, count -3 at 0x10 gives back 8 and lists 0x8, 0xc, 0x10. Count -5 at 0x4 would
  // need back 16, so it is cut to back 4 and 2 lines: 0x0 and 0x4.
  if (count < 0) {
    // A listing that ends at the address cannot begin below address 0.
    uint64_t back = (lines - 1) * 4;
    if (back > address) {
      back = address;
      lines = address / 4 + 1;
    }
    start = address - static_cast<uint32_t>(back);
  }
  uint32_t a = start;
  work_poll poll;
  // The loop can end early when the work poll reports a stop request.
  for (uint64_t k = 0; k < lines && !poll.stop(); k++) {
    uint8_t bytes[4];
    uint32_t word;
    read_virtual(cpu, a, bytes, &word);
    char text[DISASM_TEXT_MAX];
    disassemble_instruction(text, sizeof text, a, word, 1);
    sim_printf(" %08x  %02x%02x%02x%02x   %s", a, bytes[0], bytes[1], bytes[2], bytes[3], text);
    sim_printf("   %s%s\n", symbol_name_at(a), symbol_offset_text(a));
    // Stops after the last word of the address space instead of wrapping round to 0.
    if (a >= 0xfffffffcu) break;
    a += 4;
  }
}

void print_disassembly_window(cpu_state *cpu) {
  if (!cpu) return;
  int32_t w = core_config().show_window;
  if (w > WINDOW_MAX) w = WINDOW_MAX;
  if (w < 0) w = 0;
  const uint32_t pc = cpu->pc;
  const uint32_t npc = cpu->npc;
  if (w == 0) {
    if (npc != pc) sim_puts("\n");
    return;
  }
  // h is w rounded up by halves. For w 5, h is 3: lines pc-8, pc-4 and pc (marked '>'), then 3
  // lines from npc (marked 'v').
  const int32_t h = w - w / 2;
  uint32_t a = pc - static_cast<uint32_t>(h - 1) * 4u;
  for (int32_t k = 0; k < h; k++, a += 4) window_line(cpu, a == pc ? '>' : ' ', a);
  // After the first loop, a is pc+4. A blank line separates the halves only when nPC does not
  // follow PC, as after a taken branch.
  if (npc != a) sim_puts("\n");
  a = npc;
  for (int32_t k = 0; k < h; k++, a += 4) window_line(cpu, a == npc ? 'v' : ' ', a);
}

// Gives 1 only when there is no processor. A null buffer or zero size gives 0 with nothing
// written. Otherwise the padded text is cut to fit size.
int disassemble_at(cpu_state *cpu, uint32_t address, char *text, size_t size) {
  if (!cpu) return 1;
  if (!text || size == 0) return 0;
  uint8_t bytes[4];
  uint32_t word;
  read_virtual(cpu, address, bytes, &word);
  char full[DISASM_TEXT_MAX];
  disassemble_instruction(full, sizeof full, address, word, 1);
  snprintf(text, size, "%s", full);
  return 0;
}

// Reads the four bytes at the address as given, with no translation. op 0 with op2 2 is Bicc; op 2
// with op3 0x38 or 0x39 is JMPL or RETT. An unreadable word counts as neither.
int is_branch_or_jump(uint32_t address) {
  uint8_t bytes[4];
  if (read_bytes(address, bytes) != 0) return 0;
  uint32_t word = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                  (uint32_t{bytes[2]} << 8) | bytes[3];
  uint32_t op = word >> 30;
  if (op == 0) return ((word >> 22) & 7) == 2;
  if (op == 2) {
    uint32_t op3 = (word >> 19) & 0x3f;
    return op3 == 0x38 || op3 == 0x39;
  }
  return 0;
}

void print_insn_line(uint32_t address, uint32_t word, int pad) {
  char text[DISASM_TEXT_MAX];
  disassemble_instruction(text, sizeof text, address, word, pad);
  sim_printf(" %08x  %08x  %s", address, word, text);
}
