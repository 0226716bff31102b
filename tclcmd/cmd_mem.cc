/*
 * Shows memory as a dump and builds a Tcl result from it, and writes strings into memory. Each
 * display command passes a unit of 4, 2 or 1 and a virtual flag to mem_display. mem_display parses
 * the options, the address (a number or a symbol) and the length, and widens the range to whole
 * units. It then picks a physical, virtual or alternate-space reader and reads the range into a
 * buffer chunk by chunk. line_printer turns every 16 bytes into one console line and adds to the
 * result a list of numbers, or text for -ascii and -cstr. Any interrupt it polls fails the
 * command. wmems and vwmems copy a Tcl string and its NUL to an address after checking that the
 * range fits.
 */
#include "tclcmd/cmd_mem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/machine.h"
#include "debug/symbols.h"
#include "lib/ui/cmdline/cmdline.h"
#include "lib/ui/console/cmd.h"
#include "lib/ui/console/tclio.h"
#include "lib/ui/console/tclsh.h"
#include "tclcmd/cmd_args.h"
#include "tclcmd/mem_access.h"

namespace {

// Bytes per dump line. The buffer capacity is rounded to a multiple of this, so every line except
// the last of the range is full.
constexpr uint32_t kLineBytes = 16;
// Read buffer when lines are shown: four lines per read round.
constexpr uint32_t kShownBuffer = 64;
constexpr uint32_t kSilentBuffer = 0x20000;  // whole blocks when nothing is shown

// The order must match option_index, because Tcl_GetIndexFromObj returns a position in this
// null-ended table. With flags 0 it also accepts unique abbreviations, so "-c" means -cstr, while
// "-as" is rejected because it could be -ascii or -asi.
const char *const kOptionNames[] = {"-ascii", "-cstr", "-hex", "-x",
                                    "-bsize", "-asi",  "--",   nullptr};
enum option_index { OPT_ASCII, OPT_CSTR, OPT_HEX, OPT_X, OPT_BSIZE, OPT_ASI, OPT_END };

struct display_options {
  int ascii = 0;
  int cstr = 0;  // -1 once a NUL was met
  int hex = 0;
  int x = 0;
  int32_t block_size = 0;  // 0: none
  bool block_given = false;
  // Read only when asi_given is set.
  int32_t asi = 0;
  bool asi_given = false;
};

using reader_fn = void (*)(void *user, uint32_t address, uint8_t *buffer, uint32_t length);

void read_phys(void *, uint32_t address, uint8_t *buffer, uint32_t length) {
  mem_read_phys(address, buffer, length);
}

void read_virt(void *user, uint32_t address, uint8_t *buffer, uint32_t length) {
  mem_read_virt(static_cast<cpu_state *>(user), address, buffer, length);
}

// Words through the processor's alternate-space load; a failing load reads as 0.
struct asi_reader {
  cpu_state *cpu;
  uint32_t asi;
};
// Each 4-byte step is one load, and its word is stored most significant byte first: 0x11223344
// becomes 11 22 33 44. When the length is not a multiple of 4, only the leading bytes of the last
// word are stored.
void read_asi_words(void *user, uint32_t address, uint8_t *buffer, uint32_t length) {
  const auto *r = static_cast<const asi_reader *>(user);
  auto load = the_system_ops().asi_load;
  for (uint32_t i = 0; i < length; i += 4) {
    uint32_t word = 0;
    // When the system has no alternate-space load, every word reads as 0.
    if (!load || load(r->cpu, r->asi, address + i, &word, 0) != 0) word = 0;
    for (uint32_t b = 0; b < 4 && i + b < length; ++b)
      buffer[i + b] = static_cast<uint8_t>(word >> (24 - 8 * b));
  }
}

// Joins unit bytes, first byte most significant: 12 34 with unit 2 gives 0x1234.
uint32_t unit_value(const uint8_t *bytes, uint32_t unit) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < unit; ++i) v = v << 8 | bytes[i];
  return v;
}

// Printable ASCII 0x20 to 0x7e is shown as itself, and every other byte as '.'.
char shown_char(uint8_t c) { return c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '.'; }

int parse_options(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], int *index,
                  display_options *o) {
  int i = *index;
  // Any word starting with '-' is taken as an option, so an address or length written with a
  // leading '-' is rejected unless "--" comes first.
  while (i < objc && Tcl_GetString(objv[i])[0] == '-') {
    int which = 0;
    if (Tcl_GetIndexFromObj(interp, objv[i], kOptionNames, "mem options", 0, &which) != TCL_OK)
      return 1;
    ++i;
    // "--" ends the options, so the next word is the address even if it starts with '-'.
    if (which == OPT_END) break;
    switch (which) {
      case OPT_ASCII: o->ascii = 1; break;
      case OPT_CSTR: o->cstr = 1; break;
      case OPT_HEX: o->hex = 1; break;
      case OPT_X: o->x = 1; break;
      case OPT_BSIZE:
      case OPT_ASI: {
        if (i >= objc) break;  // no value: the option is ignored
        int value = 0;
        if (cmdline_tcl_int(interp, objv[i], &value) != TCL_OK) return 1;
        ++i;
        // -bsize and -asi take their value the same way; only the field it lands in differs.
        if (which == OPT_BSIZE) {
          o->block_size = value;
          o->block_given = true;
        } else {
          o->asi = value;
          o->asi_given = true;
        }
        break;
      }
    }
  }
  *index = i;
  return 0;
}

// An integer in the address space, else a symbol name.
int parse_address(Tcl_Interp *interp, Tcl_Obj *word, uint32_t *address) {
  Tcl_WideInt value = 0;
  // The null interpreter keeps a failed integer parse from leaving a message, because the word is
  // then tried as a symbol.
  if (cmdline_tcl_wide(nullptr, word, &value) == TCL_OK) {
    if (value < 0 || value > Tcl_WideInt{UINT32_MAX}) {
      Tcl_SetObjResult(interp, mem_error_obj("Address %s is outside the 32-bit address space",
                                             Tcl_GetString(word)));
      return 1;
    }
    *address = static_cast<uint32_t>(value);
    return 0;
  }
  // symbol_lookup returns 0 when it finds the name.
  if (symbol_lookup(Tcl_GetString(word), address) == 0) return 0;
  Tcl_SetObjResult(interp,
                   mem_error_obj("Expected integer or symbol but got \"%s\"", Tcl_GetString(word)));
  return 1;
}

// One line of the dump: its part of the result, then its text.
struct line_printer {
  // This is the caller's options object, not a copy: emit sets cstr to -1 at the first NUL, so
  // every later line adds no text.
  display_options &o;
  uint32_t unit;
  Tcl_Obj *result;
  tclsh *session;

  bool interrupted() const { return tclsh_poll_interrupt(session) != 0; }

  // false when an interrupt came in between.
  bool emit(uint32_t address, const uint8_t *bytes, uint32_t length) {
    // With -ascii every byte becomes one Unicode character of the same value, NULs included,
    // appended to the text result.
    if (o.ascii) {
      std::vector<Tcl_UniChar> text(bytes, bytes + length);
      Tcl_AppendUnicodeToObj(result, text.data(), static_cast<int>(text.size()));
    } else if (o.cstr) {
      // With -cstr the text stops at the first NUL; the dump line is still printed for this line
      // and all later ones.
      if (o.cstr > 0) {
        const uint8_t *nul = static_cast<const uint8_t *>(std::memchr(bytes, 0, length));
        const uint32_t n = nul ? static_cast<uint32_t>(nul - bytes) : length;
        std::vector<Tcl_UniChar> text(bytes, bytes + n);
        Tcl_AppendUnicodeToObj(result, text.data(), static_cast<int>(text.size()));
        if (nul) o.cstr = -1;
      }
    }
    std::string line;
    char cell[16];
    std::snprintf(cell, sizeof cell, "0x%08x  ", address);
    line += cell;
    const uint32_t units = length / unit;
    for (uint32_t u = 0; u < units; ++u) {
      // The interrupt is polled before each unit. On false the line has not been written, so a
      // partly built line is dropped.
      if (interrupted()) return false;
      const uint32_t v = unit_value(bytes + u * unit, unit);
      // In list mode -hex gives zero-padded hex strings, -x adds "0x", and otherwise plain
      // integers are used: unit 2 and value 0xab gives "00ab", "0x00ab" or 171.
      if (!o.ascii && !o.cstr) {
        Tcl_Obj *element;
        if (o.hex || o.x) {
          const char *prefix = o.x ? "0x" : "";
          std::snprintf(cell, sizeof cell,
                        unit == 4   ? "%s%08x"
                        : unit == 2 ? "%s%04x"
                                    : "%s%02x",
                        prefix, v);
          element = Tcl_NewStringObj(cell, -1);
        } else {
          element = Tcl_NewWideIntObj(v);
        }
        Tcl_ListObjAppendElement(nullptr, result, element);
      }
      // The console line always carries the hex units, whatever form the result takes.
      std::snprintf(cell, sizeof cell, unit == 4 ? "%08x  " : unit == 2 ? "%04x  " : "%02x ", v);
      line += cell;
    }
    // The padding puts the character column at the same place on short lines. A full line of 4
    // words is 40 characters plus 2 spaces = 42, 8 half-words are 48 + 1 = 49, and 16 bytes are 48
    // + 1 = 49. A line with 2 words gets 42 - 20 = 22 spaces.
    const int pad = unit == 4   ? 42 - 10 * static_cast<int>(units)
                    : unit == 2 ? 49 - 6 * static_cast<int>(units)
                                : 49 - 3 * static_cast<int>(units);
    line.append(static_cast<size_t>(std::max(pad, 0)), ' ');
    for (uint32_t i = 0; i < length; ++i) line += shown_char(bytes[i]);
    line += '\n';
    // Lines go straight to the console's stdout channel while the result is built separately.
    console_chan_write(TCLIO_STDOUT, line.data(), line.size());
    return true;
  }
};

int mem_display(Tcl_Interp *interp, int objc, int depth, Tcl_Obj *const objv[], tclsh *session,
                bool virt, uint32_t unit) {
  display_options o;
  int i = depth + 1;
  if (parse_options(interp, objc, objv, &i, &o) != 0) return TCL_ERROR;
  const int rest = objc - i;
  if (rest < 1 || rest > 2) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "?-options? address ?len?");
    return TCL_ERROR;
  }
  uint32_t address = 0;
  if (parse_address(interp, objv[i], &address) != 0) return TCL_ERROR;
  // With no len, 64 bytes are shown.
  Tcl_WideInt length = 64;
  if (rest == 2) {
    if (cmdline_tcl_wide(interp, objv[i + 1], &length) != TCL_OK) return TCL_ERROR;
    if (length < 0) {
      Tcl_SetObjResult(interp, mem_error_obj("Invalid length %s", Tcl_GetString(objv[i + 1])));
      return TCL_ERROR;
    }
  }
  // -bsize must be a positive multiple of the unit: with memh, 6 passes and 5 fails.
  if (o.block_given && (o.block_size <= 0 || o.block_size % static_cast<int32_t>(unit) != 0)) {
    Tcl_SetObjResult(interp,
                     mem_error_obj("Invalid block size %d: must be a positive multiple of %u",
                                   o.block_size, unit));
    return TCL_ERROR;
  }

  // The range stops at the end of the address space; word and half-word views
  // widen it to whole units at both ends.
  uint64_t start = address;
  // Clamp to the end of the space, then align: address 0xfffffffe, len 64 and unit 4 give end
  // 2^32, start 0xfffffffc and total 4. Address 0x1001 with len 2 gives 0x1000 to 0x1004.
  uint64_t end =
      start + std::min<uint64_t>(static_cast<uint64_t>(length), (uint64_t{1} << 32) - start);
  // A length of 0 leaves total 0, so nothing is read and the result is empty.
  if (end > start) {
    start &= ~uint64_t{unit - 1};
    end = (end + unit - 1) & ~uint64_t{unit - 1};
  }
  const uint64_t total = end - start;

  reader_fn read = nullptr;
  void *user = nullptr;
  // Built in every case but used only when -asi is given.
  asi_reader asi{current_cpu(), static_cast<uint32_t>(o.asi)};
  if (o.asi_given) {
    // -asi works only with the physical word view, which is mem.
    if (unit != 4 || virt) {
      Tcl_SetObjResult(interp, Tcl_NewStringObj("Option -asi not supported by this command", -1));
      return TCL_ERROR;
    }
    read = read_asi_words;
    user = &asi;
  } else if (virt) {
    read = read_virt;
    user = current_cpu();
  } else {
    read = read_phys;
  }

  // When the session suppresses command output, the larger buffer is used.
  const bool silent = session && (session->suppress_output & SUPPRESS_SHOW_COMMAND);
  uint64_t capacity = silent ? kSilentBuffer : kShownBuffer;
  // The capacity grows to one block, capped at the range, and is then rounded down to whole lines
  // with at least one. Shown output with -bsize 100 and 256 bytes gives max(64, 100) = 100,
  // rounded down to 96.
  capacity =
      std::max<uint64_t>(capacity, std::min<uint64_t>(static_cast<uint64_t>(o.block_size), total));
  capacity = std::max<uint64_t>(capacity & ~uint64_t{kLineBytes - 1}, kLineBytes);
  // On allocation failure the command fails with no result set.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[capacity]);
  if (!buffer) return TCL_ERROR;

  Tcl_Obj *result = (o.ascii || o.cstr) ? Tcl_NewObj() : Tcl_NewListObj(0, nullptr);
  // The command keeps its own reference so that the result can be freed if an interrupt discards
  // it.
  Tcl_IncrRefCount(result);
  line_printer printer{o, unit, result, session};
  bool stopped = false;
  for (uint64_t pos = 0; pos < total && !stopped;) {
    const uint32_t chunk = static_cast<uint32_t>(std::min(total - pos, capacity));
    for (uint32_t done = 0; done < chunk;) {
      uint32_t n = chunk - done;
      // With -bsize each reader call covers at most one block: a 96-byte chunk and a block size of
      // 32 give three reads, at +0, +32 and +64. Without -bsize there is one read per chunk.
      if (o.block_size > 0) n = std::min(n, static_cast<uint32_t>(o.block_size));
      read(user, static_cast<uint32_t>(start + pos + done), buffer.get() + done, n);
      done += n;
    }
    for (uint32_t off = 0; off < chunk; off += kLineBytes) {
      // Every 16 bytes make one line, and the last line of the range may be shorter. The interrupt
      // is polled before each line as well as inside it.
      if (printer.interrupted() ||
          !printer.emit(static_cast<uint32_t>(start + pos + off), buffer.get() + off,
                        std::min(kLineBytes, chunk - off))) {
        stopped = true;
        break;
      }
    }
    pos += chunk;
  }
  // An interrupt that arrives after the last line also fails the command. The partial result is
  // dropped and the interpreter result is reset, so the error carries no message.
  const bool interrupted = stopped || printer.interrupted();
  if (interrupted) {
    Tcl_DecrRefCount(result);
    Tcl_ResetResult(interp);
    return TCL_ERROR;
  }
  Tcl_SetObjResult(interp, result);
  Tcl_DecrRefCount(result);
  return TCL_OK;
}

int cmd_mem(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
            Tcl_Obj *const objv[], tclsh *session) {
  return mem_display_words(interp, objc, depth, objv, session, 0, 4);
}
int cmd_memh(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
             Tcl_Obj *const objv[], tclsh *session) {
  return mem_display_words(interp, objc, depth, objv, session, 0, 2);
}
int cmd_memb(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
             Tcl_Obj *const objv[], tclsh *session) {
  return mem_display_bytes(interp, objc, depth, objv, session, 0);
}
int cmd_vmem(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
             Tcl_Obj *const objv[], tclsh *session) {
  return mem_display_words(interp, objc, depth, objv, session, 1, 4);
}
int cmd_vmemh(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
              Tcl_Obj *const objv[], tclsh *session) {
  return mem_display_words(interp, objc, depth, objv, session, 1, 2);
}
int cmd_vmemb(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
              Tcl_Obj *const objv[], tclsh *session) {
  return mem_display_bytes(interp, objc, depth, objv, session, 1);
}

// The string's bytes and its NUL.
std::vector<uint8_t> c_string_bytes(Tcl_Obj *word) {
  int length = 0;
  const char *text = Tcl_GetStringFromObj(word, &length);
  // These are the bytes of Tcl's string form, so a non-ASCII character writes several bytes.
  std::vector<uint8_t> bytes(text, text + length);
  bytes.push_back(0);
  return bytes;
}

// address_from_text takes a number or a symbol, and the range check covers every byte, the NUL
// included.
int string_address(Tcl_Interp *interp, Tcl_Obj *word, uint64_t length, uint32_t *address) {
  if (address_from_text(Tcl_GetString(word), address) != 0) {
    Tcl_SetObjResult(interp, mem_error_obj("Invalid address or symbol %s\n", Tcl_GetString(word)));
    return 1;
  }
  if (!mem_range_fits(*address, length)) {
    Tcl_SetObjResult(interp,
                     mem_error_obj("0x%08x + %llu bytes runs past the end of the address space",
                                   *address, static_cast<unsigned long long>(length)));
    return 1;
  }
  return 0;
}

int cmd_wmems(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
              Tcl_Obj *const objv[], tclsh *) {
  // Exactly two words must follow the command: the address and the string.
  if (objc - depth - 1 != 2) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "<address|symbol> <string>");
    return TCL_ERROR;
  }
  const std::vector<uint8_t> bytes = c_string_bytes(objv[depth + 2]);
  uint32_t address = 0;
  // The length includes the NUL, so "abc" needs 4 bytes from the address.
  if (string_address(interp, objv[depth + 1], bytes.size(), &address) != 0) return TCL_ERROR;
  mem_write_phys(address, bytes.data(), static_cast<uint32_t>(bytes.size()));
  return TCL_OK;
}

int cmd_vwmems(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
               Tcl_Obj *const objv[], tclsh *) {
  uint32_t mask = 0;
  // taken is the number of processor words. A negative value ends the command with success, and
  // more than one processor word is rejected.
  const int taken = parse_cpu_args(objc, depth, objv, &mask, current_cpu_mask());
  if (taken < 0) return TCL_OK;
  if (objc - depth - 1 - taken != 2 || taken > 1) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "<address|symbol> <string> [cpuX]");
    return TCL_ERROR;
  }
  // The lowest-numbered processor in the mask is used: mask 0b0110 picks processor 1.
  cpu_state *cpu = &cpu_array()[__builtin_ctz(mask)];
  const std::vector<uint8_t> bytes = c_string_bytes(objv[depth + 2]);
  uint32_t address = 0;
  if (string_address(interp, objv[depth + 1], bytes.size(), &address) != 0) return TCL_ERROR;
  uint32_t untranslated = 0;
  const int written = mem_write_virt(cpu, address, bytes.data(),
                                     static_cast<uint32_t>(bytes.size()), &untranslated);
  // A return of 2 fails with the result as it stands; any other non-zero value reports the first
  // address that did not translate.
  if (written == 2) return TCL_ERROR;
  if (written != 0) {
    Tcl_SetObjResult(interp, mem_error_obj("Virtual address 0x%08x is not mapped, nothing written",
                                           untranslated));
    return TCL_ERROR;
  }
  return TCL_OK;
}

const char *const kMemRules[] = {"n (::)?(v)?mem(h|b)? {-ascii -cstr -hex -x -asi} S",
                                 "n ^-(ascii|cstr|hex|x)$ S", nullptr};
const char *const kViewRules[] = {"n (::)?(v)?mem(h|b)? {-ascii -cstr -hex -x} S",
                                  "n ^-(ascii|cstr|hex|x)$ S", nullptr};
const char *const kStringRules[] = {"p 1 S", nullptr};

// register_cmd_mem registers every entry of this table in one loop.
cmd_drv mem_cmds[] = {
    cmd_object("mem", cmd_mem, nullptr, kMemRules),
    cmd_object("memh", cmd_memh, nullptr, kViewRules),
    cmd_object("memb", cmd_memb, nullptr, kViewRules),
    cmd_object("vmem", cmd_vmem, nullptr, kViewRules),
    cmd_object("vmemh", cmd_vmemh, nullptr, kViewRules),
    cmd_object("vmemb", cmd_vmemb, nullptr, kViewRules),
};
cmd_drv wmems_cmd = cmd_object("wmems", cmd_wmems, nullptr, kStringRules);
cmd_drv vwmems_cmd = cmd_object("vwmems", cmd_vwmems, nullptr, kStringRules);

}  // namespace

int mem_display_words(Tcl_Interp *interp, int objc, int depth, Tcl_Obj *const objv[],
                      tclsh *session, int virtual_flag, int unit) {
  // The int flag becomes a bool and the unit is passed through unchanged.
  return mem_display(interp, objc, depth, objv, session, virtual_flag != 0,
                     static_cast<uint32_t>(unit));
}

int mem_display_bytes(Tcl_Interp *interp, int objc, int depth, Tcl_Obj *const objv[],
                      tclsh *session, int virtual_flag) {
  return mem_display(interp, objc, depth, objv, session, virtual_flag != 0, 1);
}

void register_cmd_mem() {
  for (cmd_drv &d : mem_cmds) console_register_command(&d);
}
void register_cmd_wmems() { console_register_command(&wmems_cmd); }
void register_cmd_vwmems() { console_register_command(&vwmems_cmd); }
