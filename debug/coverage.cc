// Coverage writer over libdwarf.
#include "debug/coverage.h"

#include <libdwarf/dwarf.h>
#include <libdwarf/libdwarf.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/output.h"
#include "lib/util/format.h"
#include "platform/host_files.h"

namespace {

// A row's instructions are scanned for branches up to this many bytes.
constexpr uint64_t BRANCH_SCAN_LIMIT = 0x10000;

uint8_t no_hits(void *, uint64_t) { return 0; }

struct file_closer {
  void operator()(FILE *f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

// One open DWARF reader; every libdwarf error is released where it is seen.
class dwarf_reader {
 public:
  ~dwarf_reader() {
    if (dbg_) dwarf_finish(dbg_, &error_);
  }
  // DW_DLV_OK, DW_DLV_NO_ENTRY or DW_DLV_ERROR.
  int open(const char *path) {
    return check(dwarf_init_path(path, nullptr, 0, DW_DLC_READ, DW_GROUPNUMBER_ANY, nullptr,
                                 nullptr, &dbg_, nullptr, 0, nullptr, &error_));
  }
  Dwarf_Debug dbg() const { return dbg_; }
  Dwarf_Error *error() { return &error_; }
  // True for DW_DLV_OK; an error is released.
  bool ok(int rc) { return check(rc) == DW_DLV_OK; }
  int check(int rc) {
    if (rc == DW_DLV_ERROR && error_) {
      dwarf_dealloc_error(dbg_, error_);
      error_ = nullptr;
    }
    return rc;
  }

 private:
  Dwarf_Debug dbg_ = nullptr;
  Dwarf_Error error_ = nullptr;
};

struct die_deleter {
  void operator()(Dwarf_Die die) const { dwarf_dealloc_die(die); }
};
using die_ptr = std::unique_ptr<std::remove_pointer_t<Dwarf_Die>, die_deleter>;

struct cu_info {
  std::string name;
  std::string comp_dir;
  bool assembly = false;
  std::vector<std::string> files;  // the unit's file table
  bool files_zero_based = false;   // DWARF 5 numbers files from 0
};

class lcov_writer {
 public:
  lcov_writer(dwarf_reader &reader, FILE *out, coverage_hit_fn hit, void *user)
      : r_(reader), out_(out), hit_(hit), user_(user) {}

  void write_all_units() {
    Dwarf_Unsigned next = 0;
    Dwarf_Half version = 0;
    for (;;) {
      const int rc = r_.check(dwarf_next_cu_header_d(r_.dbg(), true, nullptr, &version, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     &next, nullptr, r_.error()));
      if (rc != DW_DLV_OK) break;
      Dwarf_Die raw = nullptr;
      if (!r_.ok(dwarf_siblingof_b(r_.dbg(), nullptr, true, &raw, r_.error()))) continue;
      die_ptr cu(raw);
      write_unit(cu.get());
    }
  }

  int invalid_functions() const { return invalid_; }
  // The error number of the first write that failed; 0 when none did.
  int write_error() const { return write_error_; }

 private:
  // One piece of the tracefile. A write that fails keeps its reason: stdio keeps only
  // the error flag, and a later flush would tell nothing of why.
  __attribute__((format(printf, 2, 3))) void put(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    errno = 0;
    const int n = std::vfprintf(out_, format, ap);
    va_end(ap);
    if (n < 0 && write_error_ == 0) write_error_ = errno ? errno : EIO;
  }

  std::string die_string(Dwarf_Die die, Dwarf_Half attribute) {
    Dwarf_Attribute attr = nullptr;
    if (!r_.ok(dwarf_attr(die, attribute, &attr, r_.error()))) return std::string();
    char *text = nullptr;
    std::string result;
    if (r_.ok(dwarf_formstring(attr, &text, r_.error())) && text) result = text;
    dwarf_dealloc(r_.dbg(), attr, DW_DLA_ATTR);
    return result;
  }

  bool die_unsigned(Dwarf_Die die, Dwarf_Half attribute, Dwarf_Unsigned *value) {
    Dwarf_Attribute attr = nullptr;
    if (!r_.ok(dwarf_attr(die, attribute, &attr, r_.error()))) return false;
    bool ok = r_.ok(dwarf_formudata(attr, value, r_.error()));
    if (!ok) {
      // Constants held in the abbreviation (DW_FORM_implicit_const) read as signed.
      Dwarf_Signed s = 0;
      ok = r_.ok(dwarf_formsdata(attr, &s, r_.error())) && s >= 0;
      if (ok) *value = static_cast<Dwarf_Unsigned>(s);
    }
    dwarf_dealloc(r_.dbg(), attr, DW_DLA_ATTR);
    return ok;
  }

  // The name made absolute with the unit's directory, then resolved when it exists.
  std::string full_path(const cu_info &cu, const char *name) {
    std::string path = name;
    if (!path.empty() && path[0] != '/' && !cu.comp_dir.empty())
      path = lcov_format_path("%s/%s", cu.comp_dir.c_str(), name);
    std::string resolved = host_full_path(path);
    return resolved.empty() ? path : resolved;
  }

  // The name a file number of the unit stands for; null when it names none. DWARF 5
  // numbers the files from 0, older versions from 1.
  static const std::string *file_name(const cu_info &cu, uint64_t number) {
    if (!cu.files_zero_based) {
      if (number == 0) return nullptr;
      --number;
    }
    return number < cu.files.size() ? &cu.files[number] : nullptr;
  }

  bool read_files(Dwarf_Die die, cu_info *cu) {
    char **list = nullptr;
    Dwarf_Signed count = 0;
    if (!r_.ok(dwarf_srcfiles(die, &list, &count, r_.error()))) return false;
    for (Dwarf_Signed i = 0; i < count; ++i) {
      cu->files.emplace_back(list[i] ? list[i] : "");
      dwarf_dealloc(r_.dbg(), list[i], DW_DLA_STRING);
    }
    dwarf_dealloc(r_.dbg(), list, DW_DLA_LIST);
    return true;
  }

  void write_functions(Dwarf_Die unit, const cu_info &cu) {
    Dwarf_Die raw = nullptr;
    if (!r_.ok(dwarf_child(unit, &raw, r_.error()))) return;
    die_ptr child(raw);
    while (child) {
      write_function(child.get(), cu);
      Dwarf_Die next = nullptr;
      if (!r_.ok(dwarf_siblingof_b(r_.dbg(), child.get(), true, &next, r_.error()))) break;
      child.reset(next);
    }
  }

  void write_function(Dwarf_Die die, const cu_info &cu) {
    Dwarf_Half tag = 0;
    if (!r_.ok(dwarf_tag(die, &tag, r_.error())) || tag != DW_TAG_subprogram) return;
    char *name = nullptr;
    Dwarf_Unsigned line = 0, file = 0;
    Dwarf_Addr low = 0;
    if (!r_.ok(dwarf_diename(die, &name, r_.error())) || !name) return;
    if (!die_unsigned(die, DW_AT_decl_line, &line) || !die_unsigned(die, DW_AT_decl_file, &file) ||
        !r_.ok(dwarf_lowpc(die, &low, r_.error()))) {
      dwarf_dealloc(r_.dbg(), name, DW_DLA_STRING);
      return;
    }
    // Code the linker removed keeps address 0 in the debug information.
    if (low == 0 && !cu.assembly) {
      ++invalid_;
      dwarf_dealloc(r_.dbg(), name, DW_DLA_STRING);
      return;
    }
    if (const std::string *file_path = file_name(cu, file)) {
      put("SF:%s\n", full_path(cu, file_path->c_str()).c_str());
      put("FN:%" PRIu64 ",%s\n", static_cast<uint64_t>(line), name);
      if (hit_(user_, low) != 0) put("FNDA:1,%s\n", name);
      put("end_of_record\n");
    }
    dwarf_dealloc(r_.dbg(), name, DW_DLA_STRING);
  }

  static constexpr uint64_t NO_FILE = ~uint64_t{0};

  struct line_row {
    uint64_t file;  // the number in the unit's file table
    uint64_t line;
    uint64_t address;
    bool end_sequence;
  };

  bool read_lines(Dwarf_Die unit, std::vector<line_row> *rows, Dwarf_Unsigned *version) {
    Dwarf_Small tables = 0;
    Dwarf_Line_Context context = nullptr;
    if (!r_.ok(dwarf_srclines_b(unit, version, &tables, &context, r_.error()))) return false;
    Dwarf_Line *lines = nullptr;
    Dwarf_Signed count = 0;
    if (!r_.ok(dwarf_srclines_from_linecontext(context, &lines, &count, r_.error()))) {
      dwarf_srclines_dealloc_b(context);
      return false;
    }
    for (Dwarf_Signed i = 0; i < count; ++i) {
      line_row row{};
      Dwarf_Unsigned number = 0;
      Dwarf_Addr address = 0;
      Dwarf_Bool end = 0;
      Dwarf_Unsigned file = NO_FILE;
      if (!r_.ok(dwarf_lineno(lines[i], &number, r_.error())) ||
          !r_.ok(dwarf_lineaddr(lines[i], &address, r_.error())) ||
          !r_.ok(dwarf_lineendsequence(lines[i], &end, r_.error())))
        continue;
      // libdwarf starts the file of a DWARF 5 sequence at 0 where the format starts it
      // at 1 (a header, when its function comes first); gcc's rows never name file 0.
      if (r_.ok(dwarf_line_srcfileno(lines[i], &file, r_.error())) && *version >= 5 && file == 0)
        file = 1;
      row.file = file;
      row.line = number;
      row.address = address;
      row.end_sequence = end != 0;
      rows->push_back(row);
    }
    dwarf_srclines_dealloc_b(context);
    return true;
  }

  void write_lines(const cu_info &cu, const std::vector<line_row> &rows) {
    std::string current;
    bool open = false;
    bool skipping = false;
    bool sequence_start = true;
    uint64_t previous_line = 0;
    bool have_previous = false;
    // Branch numbers go on per line of a file, so a line of several records (or one met
    // again later) never repeats a number: lcov would merge the two branches into one.
    std::map<std::pair<std::string, uint64_t>, int> next_branch;
    for (size_t i = 0; i < rows.size(); ++i) {
      const line_row &row = rows[i];
      if (sequence_start) {
        // A sequence at address 0 is code the linker removed.
        skipping = row.address == 0 && !cu.assembly;
        if (skipping && invalid_ == 0) invalid_ = 1;
      }
      sequence_start = row.end_sequence;
      if (skipping) continue;
      const std::string *name = file_name(cu, row.file);
      const std::string path = full_path(cu, name ? name->c_str() : "");
      if (!open || path != current) {
        if (open) put("end_of_record\n");
        put("SF:%s\n", path.c_str());
        current = path;
        open = true;
        have_previous = false;
      }
      if (!have_previous || row.line != previous_line)
        put("DA:%" PRIu64 ",%d\n", row.line, hit_(user_, row.address) & 1);
      previous_line = row.line;
      have_previous = true;
      if (row.end_sequence || i + 1 >= rows.size()) continue;
      // The instructions of this row: up to the next row of its sequence.
      int *branch = nullptr;
      uint64_t end = rows[i + 1].address;
      if (end > row.address + BRANCH_SCAN_LIMIT) end = row.address + BRANCH_SCAN_LIMIT;
      for (uint64_t a = row.address; a < end; a += 4) {
        const uint8_t h = hit_(user_, a);
        if ((h & (COVERAGE_BRANCH_TAKEN | COVERAGE_BRANCH_NOT_TAKEN)) == 0) continue;
        if (!branch) branch = &next_branch[{path, row.line}];
        put("BRDA:%" PRIu64 ",0,%d,%d\n", row.line, *branch, (h & COVERAGE_BRANCH_TAKEN) ? 1 : 0);
        put("BRDA:%" PRIu64 ",0,%d,%d\n", row.line, *branch + 1,
            (h & COVERAGE_BRANCH_NOT_TAKEN) ? 1 : 0);
        *branch += 2;
      }
    }
    if (open) put("end_of_record\n");
  }

  void write_unit(Dwarf_Die unit) {
    cu_info cu;
    char *name = nullptr;
    if (!r_.ok(dwarf_diename(unit, &name, r_.error())) || !name) return;
    cu.name = name;
    dwarf_dealloc(r_.dbg(), name, DW_DLA_STRING);
    std::vector<line_row> rows;
    Dwarf_Unsigned version = 0;
    if (!read_lines(unit, &rows, &version) || !read_files(unit, &cu)) return;
    cu.files_zero_based = version >= 5;
    cu.comp_dir = die_string(unit, DW_AT_comp_dir);
    Dwarf_Unsigned language = 0;
    cu.assembly =
        r_.ok(dwarf_srclang(unit, &language, r_.error())) && language == COVERAGE_LANG_ASSEMBLER;
    write_functions(unit, cu);
    write_lines(cu, rows);
  }

  dwarf_reader &r_;
  FILE *out_;
  coverage_hit_fn hit_;
  void *user_;
  int invalid_ = 0;
  int write_error_ = 0;
};

}  // namespace

std::string lcov_format_path(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  char *text = nullptr;
  const int n = vformat_alloc(&text, format, ap);
  va_end(ap);
  heap_text owned(text);
  if (n < 0 || !text) return std::string();
  return std::string(text, static_cast<size_t>(n));
}

int coverage_write_lcov(const char *image, const char *output, coverage_hit_fn hit, void *user) {
  if (!image) {
    sim_puts("No image file available!\n");
    return 1;
  }
  {
    file_ptr probe(std::fopen(image, "rb"));
    if (!probe) {
      sim_printf("Unable to open image file (%s) for reading!\n", image);
      return 1;
    }
  }
  dwarf_reader reader;
  if (reader.open(image) != DW_DLV_OK) {
    sim_printf("Unable to read debug information from image file (%s)!\n", image);
    return 1;
  }
  std::string why;
  file_ptr out(output ? host_file_create(output, &why) : nullptr);
  if (!out) {
    sim_printf("Unable to open %s for writing!\n", output ? output : "(null)");
    return 1;
  }
  lcov_writer writer(reader, out.get(), hit ? hit : no_hits, user);
  writer.write_all_units();
  // A tracefile that did not reach the disk in full is no tracefile.
  if (const int error = host_file_close_written(out.release(), writer.write_error())) {
    sim_printf("Unable to write %s: %s\n", output, std::strerror(error));
    return 1;
  }
  if (writer.invalid_functions() > 0) {
    sim_printf("Warning: Ignoring %d functions with invalid debug information!\n",
               writer.invalid_functions());
    sim_puts("Hint: Has the program been linked with ---gc-sections?\n");
  }
  return 0;
}
