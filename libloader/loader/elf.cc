/*
 * Parses an ELF image of either class and byte order, copies its allocated sections into target
 * memory, and reads its symbol and string tables into the context. elf_load creates an elf_reader
 * that carries the header, the byte-order conversions, the section names and the program headers
 * from step to step. load runs the steps in order: header, name table, program headers, then one
 * pass over the section headers that both writes sections and collects symbols, then SPARC leaf
 * flags and the VxWorks boot line. Every multibyte field passes through field_reader, using the
 * endian_ops chosen by the data byte.
 */
#include "libloader/loader/elf.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "libloader/loader/image_file.h"
#include "libloader/loader/loader.h"

// Identity conversions back endian_little: for a little-endian file, file order and host order
// already agree.
uint16_t endian_id16(uint16_t v) { return v; }
uint32_t endian_id32(uint32_t v) { return v; }
uint64_t endian_id64(uint64_t v) { return v; }

namespace {

// Host order is little-endian on every host this builds for.
uint16_t endian_swap16(uint16_t v) { return __builtin_bswap16(v); }
uint32_t endian_swap32(uint32_t v) { return __builtin_bswap32(v); }
uint64_t endian_swap64(uint64_t v) { return __builtin_bswap64(v); }

// Building stops on a big-endian host, where the little and big tables would each convert the
// wrong way.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the ELF conversions assume a little-endian host");

// Header bytes after the 16 identification bytes: 36 for ELF32 (52 in all) and 48 for ELF64 (64 in
// all).
constexpr uint32_t HEADER32_REST = 36;
constexpr uint32_t HEADER64_REST = 48;
// Standard ELF entry sizes of section headers, program headers and symbols, the 32-bit class
// first.
constexpr uint32_t SECTION32_SIZE = 40;
constexpr uint32_t SECTION64_SIZE = 64;
constexpr uint32_t PROGRAM32_SIZE = 32;
constexpr uint32_t PROGRAM64_SIZE = 56;
constexpr uint32_t SYMBOL32_SIZE = 16;
constexpr uint32_t SYMBOL64_SIZE = 24;

// A SPARC instruction whose bits under SAVE_MASK equal SAVE_OPCODE is a save, and a function that
// begins with one is not a leaf.
constexpr uint32_t SAVE_MASK = 0xc1f80000;
constexpr uint32_t SAVE_OPCODE = 0x81e00000;
// The value of this symbol selects the 256 MB region in which the boot line is cleared.
constexpr const char *BOOTLINE_SYMBOL = "_vxworks_default_bootline";
constexpr uint64_t BOOTLINE_OFFSET = 0x700;

// Reads fields of file order one after another.
class field_reader {
 public:
  // Bounds are not checked here. Each caller first fills a buffer with exactly the bytes its
  // sequence of reads consumes; for example, the ELF32 header fields add up to 36.
  field_reader(const uint8_t *p, const endian_ops &ops) : p_(p), ops_(ops) {}
  uint8_t u8() { return *p_++; }
  uint16_t u16() {
    uint16_t v;
    // memcpy avoids an unaligned load from the byte buffer; the raw value is then converted from
    // file order.
    std::memcpy(&v, p_, 2);
    p_ += 2;
    return ops_.to_host16(v);
  }
  uint32_t u32() {
    uint32_t v;
    std::memcpy(&v, p_, 4);
    p_ += 4;
    return ops_.to_host32(v);
  }
  uint64_t u64() {
    uint64_t v;
    std::memcpy(&v, p_, 8);
    p_ += 8;
    return ops_.to_host64(v);
  }
  // A 32-bit or 64-bit field by class.
  uint64_t word(bool is64) { return is64 ? u64() : u32(); }

 private:
  const uint8_t *p_;
  const endian_ops &ops_;
};

// Data byte 1 selects identity conversions and any other value selects byte swaps. elf_read_header
// has already refused every value except 1 and 2.
const endian_ops &ops_for(const elf_header &h) {
  return h.ident[5] == ELF_DATA_LSB ? endian_little : endian_big;
}

bool is_sparc(uint16_t machine) {
  return machine == ELF_MACHINE_SPARC || machine == ELF_MACHINE_SPARCV9;
}

// Computes the architecture flags for the context. They are set even when arch_supported later
// refuses the file. For example, a 64-bit big-endian SPARC V9 file gives ARCH_SPARC | ARCH_64BIT.
uint32_t arch_bits(const elf_header &h) {
  uint32_t bits = 0;
  if (is_sparc(h.machine))
    bits = ARCH_SPARC;
  else if (h.machine == ELF_MACHINE_RISCV)
    bits = ARCH_RISCV;
  if (h.ident[5] == ELF_DATA_LSB) bits |= ARCH_LITTLE_ENDIAN;
  if (h.ident[4] == ELF_CLASS_64) bits |= ARCH_64BIT;
  return bits;
}

// RISC-V is accepted whatever its class byte says. SPARC V9 is accepted only with class 2, and
// plain SPARC only with class 1.
bool arch_supported(const elf_header &h) {
  if (h.machine == ELF_MACHINE_RISCV) return true;
  if (h.ident[4] == ELF_CLASS_64) return h.machine == ELF_MACHINE_SPARCV9;
  return h.ident[4] == 1 && h.machine == ELF_MACHINE_SPARC;
}

// Fills only the fields the loader uses. The 32-bit layout stores flags after the sizes, so only
// the 64-bit branch skips flags before the offset. Alignment is never read.
int read_program_header(image_file &file, uint64_t offset, bool is64, const endian_ops &ops,
                        elf_program_header *out) {
  // Sized for the larger entry so that either class fits.
  uint8_t raw[PROGRAM64_SIZE];
  const uint32_t n = is64 ? PROGRAM64_SIZE : PROGRAM32_SIZE;
  if (file.read_at(offset, raw, n) != n) return LOADER_ERR_PARSE;
  field_reader r(raw, ops);
  out->type = r.u32();
  if (is64) {
    r.u32();  // flags
    out->offset = r.u64();
    r.u64();  // virtual address
    out->paddr = r.u64();
    out->filesz = r.u64();
    out->memsz = r.u64();
  } else {
    out->offset = r.u32();
    r.u32();
    out->paddr = r.u32();
    out->filesz = r.u32();
    out->memsz = r.u32();
  }
  return 0;
}

// A table read whole from the file, with one NUL past its end.
std::unique_ptr<char[]> read_string_table(image_file &file, const elf_section_header &sh, int *rc) {
  *rc = 0;
  // The extent is checked before allocating, so a size field larger than the file cannot cause a
  // huge allocation.
  if (!file.holds(sh.offset, sh.size)) {
    *rc = LOADER_ERR_PARSE;
    return nullptr;
  }
  std::unique_ptr<char[]> table(new (std::nothrow) char[sh.size + 1]);
  if (!table) {
    *rc = LOADER_ERR_NOMEM;
    return nullptr;
  }
  if (file.read_at(sh.offset, table.get(), sh.size) != sh.size) {
    *rc = LOADER_ERR_PARSE;
    return nullptr;
  }
  table[sh.size] = '\0';
  return table;
}

// Everything one ELF load carries between its steps.
struct elf_reader {
  loader_context *ctx;
  image_file &file;
  elf_header header{};
  const endian_ops *ops{};
  bool is64{};
  uint32_t section_size{};  // bytes of one section header as read
  // Section-name table filled by read_names. It stays null when the file has no usable one.
  std::unique_ptr<char[]> names{};
  uint64_t names_size{};
  // Filled by read_programs. Only the first program_count entries are valid.
  elf_program_header programs[ELF_MAX_PROGRAM_HEADERS]{};
  int program_count{};
  // Counts the sections written. When data is wanted, load treats zero as a failed load.
  int sections_loaded{};

  // Progress of the section being written, reported again when the load fails.
  const char *writing_name{};
  uint64_t writing_address{};
  uint64_t writing_done{};
  uint64_t writing_size{};
  // Set while load_section's write loop runs and cleared only after a successful flush, so
  // elf_load knows it must repeat the last report.
  bool writing{};

  // A missing table and an out-of-range offset both give an empty name rather than a pointer past
  // the table.
  const char *section_name(uint32_t offset) const {
    return names && offset < names_size ? names.get() + offset : "";
  }
  // Steps by the file's shentsize rather than the class size, so larger entries are skipped over.
  // read_names has already checked the table's extent and stride.
  uint64_t section_header_offset(uint32_t index) const {
    return header.shoff + static_cast<uint64_t>(index) * header.shentsize;
  }
};

// Loads the section-name table named by shstrndx. It first checks that the whole section-header
// table lies inside the file, which walk_sections and compute_leaf_flags rely on when they read
// headers by index. A NOBITS or empty name table leaves names null, so every name reads as empty.
int read_names(elf_reader &r) {
  const elf_header &h = r.header;
  if (h.shnum == 0) return 0;
  if (h.shentsize < r.section_size) return LOADER_ERR_PARSE;
  if (!r.file.holds(h.shoff, static_cast<uint64_t>(h.shnum) * h.shentsize)) return LOADER_ERR_PARSE;
  if (h.shstrndx >= h.shnum) return LOADER_ERR_PARSE;
  elf_section_header sh;
  int rc =
      elf_read_section_header(r.file, r.section_header_offset(h.shstrndx), h.ident[4], &sh, *r.ops);
  if (rc != 0) return rc;
  if (sh.type == ELF_SHT_NOBITS || sh.size == 0) return 0;
  r.names = read_string_table(r.file, sh, &rc);
  r.names_size = sh.size;
  return rc;
}

// Reads every program header, stopping at the first short read. A PT_LOAD segment whose file bytes
// fall outside the image is refused.
int read_programs(elf_reader &r) {
  const elf_header &h = r.header;
  r.program_count = 0;
  if (h.phnum == 0) return 0;
  // A file with more than 64 headers is refused with a message rather than truncated.
  if (h.phnum > ELF_MAX_PROGRAM_HEADERS)
    return loader_fail(r.ctx, LOADER_ERR_PARSE, "Too many program headers (%u, at most %d)",
                       h.phnum, ELF_MAX_PROGRAM_HEADERS);
  const uint32_t entry_size = r.is64 ? PROGRAM64_SIZE : PROGRAM32_SIZE;
  if (h.phentsize < entry_size) return LOADER_ERR_PARSE;
  for (int i = 0; i < h.phnum; i++) {
    elf_program_header &ph = r.programs[i];
    int rc = read_program_header(r.file, h.phoff + static_cast<uint64_t>(i) * h.phentsize, r.is64,
                                 *r.ops, &ph);
    if (rc != 0) return rc;
    if (ph.type == ELF_PT_LOAD && !r.file.holds(ph.offset, ph.filesz)) return LOADER_ERR_PARSE;
  }
  // program_count stays 0 until every header is read, so a failure leaves load_address no partial
  // list.
  r.program_count = h.phnum;
  return 0;
}

// Where a section's bytes go: the physical address of the first PT_LOAD segment
// that holds them, else the section's own address.
uint64_t load_address(const elf_reader &r, const elf_section_header &sh) {
  // Only the part of a segment backed by file bytes counts, the smaller of memsz and filesz. For
  // example, a segment at file offset 0x1000 with paddr 0x40000000 places a section at file offset
  // 0x1200 at address 0x40000200.
  for (int i = 0; i < r.program_count; i++) {
    const elf_program_header &ph = r.programs[i];
    if (ph.type != ELF_PT_LOAD || ph.offset > sh.offset) continue;
    const uint64_t held = ph.memsz < ph.filesz ? ph.memsz : ph.filesz;
    if (sh.offset + sh.size <= ph.offset + held) return ph.paddr + (sh.offset - ph.offset);
  }
  return sh.addr;
}

// Reads the whole section into memory, then writes it in chunks of loader_chunk_size, reporting
// before each chunk. bytes_loaded and sections_loaded grow only after the flush succeeds.
int load_section(elf_reader &r, const elf_section_header &sh, const char *name) {
  loader_context *ctx = r.ctx;
  if (!r.file.holds(sh.offset, sh.size)) return LOADER_ERR_PARSE;
  const uint64_t address = load_address(r, sh);
  // Whole words, zero-filled past the section's end.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[(sh.size / 4 + 1) * 4]());
  if (!buffer) return LOADER_ERR_NOMEM;
  if (r.file.read_at(sh.offset, buffer.get(), sh.size) != sh.size) return LOADER_ERR_PARSE;

  const uint64_t chunk = static_cast<uint64_t>(loader_chunk_size(ctx));
  r.writing = true;
  r.writing_name = name;
  r.writing_address = address;
  r.writing_size = sh.size;
  // The increment uses the chunk_length set in the previous pass, so each step advances by exactly
  // the bytes just written.
  for (r.writing_done = 0; r.writing_done < sh.size; r.writing_done += ctx->chunk_length) {
    loader_report(ctx, name, address, r.writing_done, sh.size, 0);
    ctx->chunk_address = address + r.writing_done;
    ctx->chunk_bytes = buffer.get() + r.writing_done;
    ctx->chunk_length =
        static_cast<uint32_t>(sh.size - r.writing_done < chunk ? sh.size - r.writing_done : chunk);
    int rc = loader_write_timed(ctx);
    if (rc != 0) return rc;
  }
  // After a failed flush, writing stays set, so elf_load reports this section as aborted with
  // writing_done equal to its full size.
  if (ctx->flush && ctx->flush(ctx->user) < 0) return LOADER_ERR_MEMORY_OP;
  r.writing = false;
  ctx->bytes_loaded += sh.size;
  r.sections_loaded++;
  loader_report(ctx, name, address, sh.size, sh.size, 0);
  return 0;
}

// Decodes every whole entry of a symbol table into symbol_entry records. Trailing bytes that do
// not make a whole entry are ignored; for example, a 50-byte ELF32 table yields 3 entries.
int read_symbols(elf_reader &r, const elf_section_header &sh) {
  symbol_table &table = r.ctx->symbols;
  if (!r.file.holds(sh.offset, sh.size)) return LOADER_ERR_PARSE;
  const uint32_t entry_size = r.is64 ? SYMBOL64_SIZE : SYMBOL32_SIZE;
  const uint64_t count = sh.size / entry_size;
  if (count > INT32_MAX) return LOADER_ERR_PARSE;
  // The extra element keeps each allocation non-empty when the table is smaller than one entry.
  std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[count * entry_size + 1]);
  std::unique_ptr<symbol_entry[]> entries(new (std::nothrow) symbol_entry[count + 1]);
  if (!raw || !entries) return LOADER_ERR_NOMEM;
  if (r.file.read_at(sh.offset, raw.get(), count * entry_size) != count * entry_size)
    return LOADER_ERR_PARSE;
  for (uint64_t i = 0; i < count; i++) {
    // ELF32 stores value and size before info, other and section index, and ELF64 stores them
    // after, so the two branches read fields in different orders.
    field_reader f(raw.get() + i * entry_size, *r.ops);
    symbol_entry &s = entries[i];
    s.name = f.u32();
    if (r.is64) {
      s.info = f.u8();
      s.other = f.u8();
      s.section = f.u16();
      s.value = f.u64();
      s.size = f.u64();
    } else {
      s.value = f.u32();
      s.size = f.u32();
      s.info = f.u8();
      s.other = f.u8();
      s.section = f.u16();
    }
  }
  // A later symbol table replaces an earlier one.
  table.entries = std::move(entries);
  // The check against INT32_MAX above guarantees the count fits.
  table.count = static_cast<int32_t>(count);
  return 0;
}

// Keeps the first string table seen, but a section named .strtab, in any letter case, always
// replaces it. For example, if .shstrtab comes before .strtab, .shstrtab is taken first and then
// replaced.
int read_strings(elf_reader &r, const elf_section_header &sh, const char *name) {
  symbol_table &table = r.ctx->symbols;
  if (table.strings && strcasecmp(name, ".strtab") != 0) return 0;
  // string_size is 32-bit, so larger tables are refused.
  if (sh.size > UINT32_MAX) return LOADER_ERR_PARSE;
  int rc;
  std::unique_ptr<char[]> strings = read_string_table(r.file, sh, &rc);
  if (rc != 0) return rc;
  table.strings = std::move(strings);
  table.string_size = static_cast<uint32_t>(sh.size);
  return 0;
}

// Data address: the first ".data", else the first ".bss", else the first
// other allocated non-executable section.
enum data_rank { DATA_NONE, DATA_OTHER, DATA_BSS, DATA_DATA };

// Makes one pass over sections 1 onwards; entry 0 is the null section. The pass picks the data
// address, writes each allocated section that has file bytes, and reads symbol and string tables
// when symbols are wanted, also on symbols-only loads.
int walk_sections(elf_reader &r) {
  loader_context *ctx = r.ctx;
  data_rank rank = DATA_NONE;
  for (uint32_t i = 1; i < r.header.shnum; i++) {
    elf_section_header sh;
    int rc =
        elf_read_section_header(r.file, r.section_header_offset(i), r.header.ident[4], &sh, *r.ops);
    if (rc != 0) return rc;
    const char *name = r.section_name(sh.name);
    if (ctx->load_data) {
      if ((sh.flags & ELF_SHF_ALLOC) && !(sh.flags & ELF_SHF_EXECINSTR)) {
        data_rank mine = std::strcmp(name, ".data") == 0  ? DATA_DATA
                         : std::strcmp(name, ".bss") == 0 ? DATA_BSS
                                                          : DATA_OTHER;
        // A higher rank replaces a lower one, and among equal ranks the first wins. For example,
        // sections .rodata, .bss, .data and a second .data leave the first .data's address.
        if (mine > rank || (mine == DATA_OTHER && rank == DATA_NONE)) {
          ctx->data_address = sh.addr;
          rank = mine;
        }
      }
      // NOBITS sections such as .bss have no file bytes and are not written.
      if (sh.size != 0 && sh.type != ELF_SHT_NOBITS && (sh.flags & ELF_SHF_ALLOC)) {
        rc = load_section(r, sh, name);
        if (rc != 0) return rc;
      }
    }
    // When a section is neither kind of table, rc still holds the 0 from reading its header, so
    // the check below passes.
    if (ctx->want_symbols && sh.size != 0) {
      if (sh.type == ELF_SHT_SYMTAB)
        rc = read_symbols(r, sh);
      else if (sh.type == ELF_SHT_STRTAB)
        rc = read_strings(r, sh, name);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

// Builds one leaf flag per symbol in ctx->leaf. For non-SPARC files every flag is 1. For SPARC,
// each function inside an executable section with file bytes is a leaf unless its first word is a
// save. Functions outside such sections keep the zero the allocation filled in.
int compute_leaf_flags(elf_reader &r) {
  loader_context *ctx = r.ctx;
  const int32_t count = ctx->symbols.count;
  // At least one byte, so the array exists even when there are no symbols.
  ctx->leaf.reset(new (std::nothrow) uint8_t[count > 0 ? count : 1]());
  if (!ctx->leaf) return LOADER_ERR_NOMEM;
  if (!is_sparc(r.header.machine)) {
    std::memset(ctx->leaf.get(), 1, count);
    return 0;
  }
  // Functions by address, so that each section looks only at its own.
  const symbol_entry *syms = ctx->symbols.entries.get();
  std::vector<int32_t> funcs;
  for (int32_t s = 0; s < count; s++)
    if (symbol_type(syms[s]) == SYMBOL_TYPE_FUNC) funcs.push_back(s);
  // Sorting indices by value lets each section find its functions with one binary search instead
  // of a scan of all symbols.
  std::sort(funcs.begin(), funcs.end(),
            [syms](int32_t a, int32_t b) { return syms[a].value < syms[b].value; });
  for (uint32_t i = 1; i < r.header.shnum; i++) {
    elf_section_header sh;
    int rc =
        elf_read_section_header(r.file, r.section_header_offset(i), r.header.ident[4], &sh, *r.ops);
    if (rc != 0) return rc;
    if (!(sh.flags & ELF_SHF_EXECINSTR) || sh.size == 0 || sh.type == ELF_SHT_NOBITS) continue;
    auto it = std::lower_bound(funcs.begin(), funcs.end(), sh.addr,
                               [syms](int32_t s, uint64_t addr) { return syms[s].value < addr; });
    // The unsigned difference ends the run. Values below sh.addr cannot follow lower_bound, and
    // values past the section give a difference of at least sh.size.
    for (; it != funcs.end() && syms[*it].value - sh.addr < sh.size; ++it) {
      const uint64_t at = syms[*it].value - sh.addr;
      // A function that starts in the last bytes of its section has no whole word to look at.
      if (sh.size < 4 || at > sh.size - 4) continue;
      uint8_t word[4];
      // The word is read from the file, not from target memory, so it is the instruction as the
      // image holds it.
      if (r.file.read_at(sh.offset + at, word, 4) != 4) continue;
      // Instructions are big-endian whatever the data byte says.
      const uint32_t insn =
          uint32_t(word[0]) << 24 | uint32_t(word[1]) << 16 | uint32_t(word[2]) << 8 | word[3];
      // For example, a first word 0x9de3bfa0 masks to 0x81e00000, so the function is marked as not
      // a leaf.
      ctx->leaf[*it] = (insn & SAVE_MASK) != SAVE_OPCODE;
    }
  }
  return 0;
}

// A VxWorks image finds its boot line at 0x700 of its RAM window; a stale one
// there would override the image's default.
int clear_boot_line(elf_reader &r) {
  // Only the first symbol with the boot-line name is used. For example, a value of 0x40003000
  // writes four zero bytes at 0x40000700. Values below 0x700 or above 0x7fffffff leave memory
  // untouched.
  loader_context *ctx = r.ctx;
  const symbol_table &table = ctx->symbols;
  for (int32_t s = 0; s < table.count; s++) {
    if (std::strcmp(symbol_table_name(table, table.entries[s]), BOOTLINE_SYMBOL) != 0) continue;
    const uint64_t v = table.entries[s].value;
    if (v < BOOTLINE_OFFSET || v > 0x7fffffff) return 0;
    static const uint8_t zeros[4] = {};
    ctx->chunk_address = (v & 0xf0000000) | BOOTLINE_OFFSET;
    ctx->chunk_bytes = zeros;
    ctx->chunk_length = 4;
    if (loader_write_chunk(ctx) != 0) return LOADER_ERR_MEMORY_OP;
    if (ctx->flush && ctx->flush(ctx->user) < 0) return LOADER_ERR_MEMORY_OP;
    return 0;
  }
  return 0;
}

// The steps run in an order that matters. Names and program headers must be read before
// walk_sections calls section_name and load_address, and the leaf flags need the symbol table that
// walk_sections fills.
int load(elf_reader &r) {
  loader_context *ctx = r.ctx;
  int rc = elf_read_header(r.file, &r.header);
  if (rc != 0) return rc;
  const elf_header &h = r.header;
  r.ops = &ops_for(h);
  r.is64 = h.ident[4] == ELF_CLASS_64;
  r.section_size = r.is64 ? SECTION64_SIZE : SECTION32_SIZE;
  // Entry, data address and arch are set before the architecture check, so they hold values even
  // for a refused file.
  ctx->entry = ctx->data_address = h.entry;
  ctx->arch = arch_bits(h);
  if (!arch_supported(h)) return LOADER_ERR_ARCH;

  if ((rc = read_names(r)) != 0) return rc;
  if ((rc = read_programs(r)) != 0) return rc;
  ctx->bytes_loaded = 0;
  ctx->write_seconds = 0;
  if ((rc = walk_sections(r)) != 0) return rc;
  // An image that puts nothing in memory is not an image that loaded.
  if (ctx->load_data && r.sections_loaded == 0)
    return loader_fail(ctx, LOADER_ERR_PARSE, "No loadable sections in the ELF file");
  if (ctx->want_symbols && (rc = compute_leaf_flags(r)) != 0) return rc;
  // The boot line is cleared after the sections are written, so it replaces whatever bytes a
  // section put there.
  if (ctx->load_data && ctx->symbols.count > 0 && (rc = clear_boot_line(r)) != 0) return rc;
  return 0;
}

}  // namespace

// The tables ops_for chooses between. On this little-endian host, endian_big swaps every field.
const endian_ops endian_little = {endian_id16, endian_id32, endian_id64};
const endian_ops endian_big = {endian_swap16, endian_swap32, endian_swap64};

// Zeroes the whole header first, so fields that are not read stay 0. A wrong magic gives
// LOADER_ERR_FORMAT, and every later failure gives LOADER_ERR_PARSE.
int elf_read_header(image_file &file, elf_header *out) {
  std::memset(out, 0, sizeof *out);
  if (file.read_at(0, out->ident, 16) != 16) return LOADER_ERR_PARSE;
  if (std::memcmp(out->ident,
                  "\x7f"
                  "ELF",
                  4) != 0)
    return LOADER_ERR_FORMAT;
  // The magic makes it an ELF file: a data encoding it cannot be read with is a
  // broken image, never a file of another format.
  const uint8_t data = out->ident[5];
  if (data != ELF_DATA_LSB && data != ELF_DATA_MSB) return LOADER_ERR_PARSE;
  // Any class byte other than 2 is read with the 32-bit layout; arch_supported later decides
  // whether that class is accepted.
  const bool is64 = out->ident[4] == ELF_CLASS_64;
  uint8_t raw[HEADER64_REST];
  const uint32_t n = is64 ? HEADER64_REST : HEADER32_REST;
  if (file.read_at(16, raw, n) != n) return LOADER_ERR_PARSE;
  field_reader r(raw, ops_for(*out));
  out->type = r.u16();
  out->machine = r.u16();
  out->version = r.u32();
  // word reads 8 bytes for class 2 and 4 otherwise, widening 32-bit values to the 64-bit host
  // form.
  out->entry = r.word(is64);
  out->phoff = r.word(is64);
  out->shoff = r.word(is64);
  r.u32();  // flags
  r.u16();  // header size
  out->phentsize = r.u16();
  out->phnum = r.u16();
  out->shentsize = r.u16();
  out->shnum = r.u16();
  out->shstrndx = r.u16();
  return 0;
}

// Reads an entry of the class's standard size even when shentsize is larger; the callers' offsets
// step over the extra bytes.
int elf_read_section_header(image_file &file, uint64_t offset, uint8_t elf_class,
                            elf_section_header *out, const endian_ops &ops) {
  const bool is64 = elf_class == ELF_CLASS_64;
  uint8_t raw[SECTION64_SIZE];
  const uint32_t n = is64 ? SECTION64_SIZE : SECTION32_SIZE;
  if (file.read_at(offset, raw, n) != n) return LOADER_ERR_PARSE;
  field_reader r(raw, ops);
  out->name = r.u32();
  out->type = r.u32();
  out->flags = r.word(is64);
  out->addr = r.word(is64);
  out->offset = r.word(is64);
  out->size = r.word(is64);
  out->link = r.u32();
  out->info = r.u32();
  out->addralign = r.word(is64);
  out->entsize = r.word(is64);
  return 0;
}

// On any failure the symbols read so far are freed, while entry, data address and arch may keep
// values set before the failure.
int elf_load(loader_context *ctx) {
  std::unique_ptr<elf_reader> r(new (std::nothrow) elf_reader{ctx, *ctx->file});
  if (!r) return LOADER_ERR_NOMEM;
  int rc = load(*r);
  if (rc != 0) {
    // Repeats the last report of an interrupted section with the error code, so the progress
    // callback sees where the write stopped.
    if (r->writing)
      loader_report(ctx, r->writing_name, r->writing_address, r->writing_done, r->writing_size, rc);
    loader_free_symbols(ctx);
  }
  return rc;
}
