/*
 * Builds small loader test images in memory and provides a fake memory that records what the
 * loader does with them. build_elf lays out an ELF header, program headers, section data and
 * section headers, then fills in every multi-byte field through put_field in the chosen byte
 * order. build_aout writes a big-endian a.out header. srec_line emits one S-record line with its
 * checksum, and pattern makes predictable bytes. fake_memory::context connects a loader context to
 * fake_write and fake_flush, which log each call, and clears the global progress_log. Create the
 * context before the load and read progress_log after it.
 */
#include "tests/loader/image_builder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "libloader/loader/image_file.h"

// Shared by every context that uses record_progress; fake_memory::context empties it.
std::vector<progress_call> progress_log;

// Grows the image with zeros when the field reaches past its end, so header fields can be written
// before the data they describe. Example: 0x11223344, width 4 at offset 10 stores 11 22 33 44 in
// bytes 10..13 big-endian, or 44 33 22 11 little-endian. Bits above the width are dropped.
void put_field(bytes &image, uint64_t offset, uint64_t value, int width, bool big_endian) {
  if (offset + width > image.size()) image.resize(offset + width, 0);
  for (int i = 0; i < width; i++) {
    const int shift = big_endian ? 8 * (width - 1 - i) : 8 * i;
    image[offset + i] = static_cast<uint8_t>(value >> shift);
  }
}

namespace {

// Ties a buffer to a byte order, so each field write needs only offset, value and width.
struct writer {
  bytes &out;
  bool big;
  void at(uint64_t offset, uint64_t value, int width) { put_field(out, offset, value, width, big); }
};

// Pads with zeros to the next multiple of to: a 53-byte buffer aligned to 4 becomes 56, and an
// aligned one is left unchanged.
void align(bytes &b, size_t to) {
  while (b.size() % to) b.push_back(0);
}

// Returns where s starts and appends a NUL after it. Example: adding "main" to a table holding
// only "\0" returns 1 and leaves 6 bytes.
uint32_t add_string(std::string &table, const std::string &s) {
  const uint32_t at = static_cast<uint32_t>(table.size());
  table += s;
  table.push_back('\0');
  return at;
}

}  // namespace

bytes build_elf(const elf_spec &spec, elf_layout *layout) {
  // Only class 2 selects the 64-bit layout, and any data byte other than 1 means big-endian.
  const bool is64 = spec.elf_class == 2;
  const bool big = spec.data != 1;
  const uint32_t ehsize = is64 ? 64 : 52;
  const uint32_t phentsize = is64 ? 56 : 32;
  const uint32_t shentsize = is64 ? 64 : 40;
  const uint32_t symsize = is64 ? 24 : 16;

  // Works on a copy so the spec is unchanged while the symbol and name tables are appended.
  std::vector<elf_section_spec> sections = spec.sections;
  // String tables begin with a NUL, so name offset 0 is the empty name.
  std::string strtab(1, '\0');
  if (!spec.symbols.empty()) {
    bytes symtab(symsize, 0);  // symbol 0 is empty
    // The two classes order the entry differently. 64-bit puts info at byte 4 and the section at
    // 6, then value and size. 32-bit puts value and size first, info at 12 and the section at 14.
    for (const elf_symbol_spec &s : spec.symbols) {
      bytes e(symsize, 0);
      writer w{e, big};
      const uint32_t name = add_string(strtab, s.name);
      w.at(0, name, 4);
      if (is64) {
        e[4] = s.info;
        w.at(6, s.section, 2);
        w.at(8, s.value, 8);
        w.at(16, s.size, 8);
      } else {
        w.at(4, s.value, 4);
        w.at(8, s.size, 4);
        e[12] = s.info;
        w.at(14, s.section, 2);
      }
      symtab.insert(symtab.end(), e.begin(), e.end());
    }
    // With n spec sections, .symtab and .strtab become header indices n+1 and n+2, so .strtab
    // always sits just before .shstrtab.
    sections.push_back({".symtab", 2, 0, 0, symtab, 0});
    sections.push_back({".strtab", 3, 0, 0, bytes(strtab.begin(), strtab.end()), 0});
  }
  std::string shstrtab(1, '\0');
  std::vector<uint32_t> name_offsets;
  // Every section name is added before .shstrtab, whose own name is added last.
  for (const elf_section_spec &s : sections) name_offsets.push_back(add_string(shstrtab, s.name));
  const uint32_t shstr_name = add_string(shstrtab, ".shstrtab");
  sections.push_back({".shstrtab", 3, 0, 0, bytes(shstrtab.begin(), shstrtab.end()), 0});
  name_offsets.push_back(shstr_name);

  bytes out(ehsize, 0);
  // phoff stays 0 when there are no segments. The program headers otherwise follow the ELF header
  // directly.
  const uint64_t phoff = spec.segments.empty() ? 0 : out.size();
  out.resize(out.size() + phentsize * spec.segments.size(), 0);
  // Indexed by section header number; entry 0 belongs to the null section and stays 0.
  std::vector<uint64_t> offsets(sections.size() + 1, 0);
  for (size_t i = 0; i < sections.size(); i++) {
    align(out, 4);
    // Example: a 32-bit header of 52 bytes plus two 32-byte program headers puts the first
    // section's data at 116, already aligned to 4.
    offsets[i + 1] = out.size();
    out.insert(out.end(), sections[i].data.begin(), sections[i].data.end());
  }
  align(out, 8);
  const uint64_t shoff = out.size();
  // One more than the sections, for the all-zero null header at index 0.
  const uint32_t shnum = static_cast<uint32_t>(sections.size() + 1);
  out.resize(out.size() + shentsize * shnum, 0);

  writer w{out, big};
  std::memcpy(out.data(),
              "\x7f"
              "ELF",
              4);
  out[4] = spec.elf_class;
  out[5] = spec.data;
  out[6] = 1;
  w.at(16, 2, 2);  // executable
  w.at(18, spec.machine, 2);
  w.at(20, 1, 4);
  if (is64) {
    w.at(24, spec.entry, 8);
    w.at(32, phoff, 8);
    w.at(40, shoff, 8);
    w.at(52, ehsize, 2);
    w.at(54, phentsize, 2);
    w.at(56, spec.segments.size(), 2);
    w.at(58, shentsize, 2);
    w.at(60, shnum, 2);
    // The name-table index is the last header, .shstrtab.
    w.at(62, shnum - 1, 2);
  } else {
    w.at(24, spec.entry, 4);
    w.at(28, phoff, 4);
    w.at(32, shoff, 4);
    w.at(40, ehsize, 2);
    w.at(42, phentsize, 2);
    w.at(44, spec.segments.size(), 2);
    w.at(46, shentsize, 2);
    w.at(48, shnum, 2);
    w.at(50, shnum - 1, 2);
  }
  for (size_t i = 0; i < sections.size(); i++) {
    const elf_section_spec &s = sections[i];
    const uint64_t h = shoff + (i + 1) * shentsize;
    // A type 8 section reports nobits_size but takes no file bytes, so its offset is where the
    // next data begins.
    const uint64_t size = s.type == 8 ? s.nobits_size : s.data.size();
    w.at(h, name_offsets[i], 4);
    w.at(h + 4, s.type, 4);
    if (is64) {
      w.at(h + 8, s.flags, 8);
      w.at(h + 16, s.addr, 8);
      w.at(h + 24, offsets[i + 1], 8);
      w.at(h + 32, size, 8);
      // sections.size() - 1 is .strtab's header number. Example: 3 spec sections give .symtab 4,
      // .strtab 5, .shstrtab 6, so the size is 6 and the link is 5.
      if (s.type == 2) w.at(h + 40, sections.size() - 1, 4);  // link: .strtab
      w.at(h + 56, s.type == 2 ? symsize : 0, 8);
    } else {
      w.at(h + 8, s.flags, 4);
      w.at(h + 12, s.addr, 4);
      w.at(h + 16, offsets[i + 1], 4);
      w.at(h + 20, size, 4);
      if (s.type == 2) w.at(h + 24, sections.size() - 1, 4);
      w.at(h + 36, s.type == 2 ? symsize : 0, 4);
    }
  }
  // g.section counts from 1, so sections.at(g.section - 1) and offsets[g.section] name the same
  // section. An index out of range makes at throw.
  for (size_t i = 0; i < spec.segments.size(); i++) {
    const elf_segment_spec &g = spec.segments[i];
    const uint64_t p = phoff + i * phentsize;
    const elf_section_spec &s = sections.at(g.section - 1);
    const uint64_t size = s.data.size();
    // For a type 8 section the file size is 0, since it has no data, while the memory size is
    // nobits_size.
    const uint64_t memsz = s.type == 8 ? s.nobits_size : size;
    w.at(p, g.type, 4);
    if (is64) {
      // The flags word, 7, comes right after the type in the 64-bit layout and last in the 32-bit
      // one.
      w.at(p + 4, 7, 4);
      w.at(p + 8, offsets[g.section], 8);
      w.at(p + 16, s.addr, 8);
      w.at(p + 24, g.paddr, 8);
      w.at(p + 32, size, 8);
      w.at(p + 40, memsz, 8);
    } else {
      w.at(p + 4, offsets[g.section], 4);
      w.at(p + 8, s.addr, 4);
      w.at(p + 12, g.paddr, 4);
      w.at(p + 16, size, 4);
      w.at(p + 20, memsz, 4);
      w.at(p + 24, 7, 4);
    }
  }
  // Hands back the positions so a test can corrupt a chosen field afterwards.
  if (layout) {
    layout->shoff = shoff;
    layout->phoff = phoff;
    layout->shentsize = shentsize;
    layout->shnum = shnum;
    layout->section_offsets = offsets;
  }
  return out;
}

// Writes a 32-byte header with big-endian fields, then text and data with no padding.
bytes build_aout(uint32_t entry, const bytes &text, const bytes &data, uint16_t magic,
                 uint8_t machine) {
  bytes out(32, 0);
  // Packs machine above the 16-bit magic: machine 3 with magic 0407 gives 0x00030107.
  put_field(out, 0, uint32_t(machine) << 16 | magic, 4, true);
  put_field(out, 4, text.size(), 4, true);
  put_field(out, 8, data.size(), 4, true);
  put_field(out, 12, 0x100, 4, true);  // bss, not loaded
  put_field(out, 20, entry, 4, true);
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::string srec_line(int type, uint32_t address, const bytes &data) {
  // Address bytes by type digit: 2 for types 0, 1, 4, 5 and 9, 3 for 2, 6 and 8, and 4 for 3 and
  // 7. type must be 0..9.
  static const int address_bytes[10] = {2, 2, 3, 4, 2, 2, 3, 4, 3, 2};
  const int ab = address_bytes[type];
  // The count covers the address bytes, the data bytes and the checksum byte.
  const unsigned count = static_cast<unsigned>(ab + data.size() + 1);
  unsigned sum = count;
  char buf[16];
  std::string line = "S" + std::to_string(type);
  std::snprintf(buf, sizeof buf, "%02X", count);
  line += buf;
  for (int i = ab - 1; i >= 0; i--) {
    const unsigned b = (address >> (8 * i)) & 0xff;
    sum += b;
    std::snprintf(buf, sizeof buf, "%02X", b);
    line += buf;
  }
  for (uint8_t b : data) {
    sum += b;
    std::snprintf(buf, sizeof buf, "%02X", b);
    line += buf;
  }
  // The checksum is the inverted low byte of the sum of count, address and data. Example: type 0,
  // address 0, data "ab" gives count 5 and sum 0xC8, so the line is S0050000616237.
  std::snprintf(buf, sizeof buf, "%02X\n", ~sum & 0xff);
  return line + buf;
}

bytes to_bytes(const std::string &text) { return bytes(text.begin(), text.end()); }

bytes pattern(size_t n, uint8_t seed) {
  bytes b(n);
  // Each byte is seed + 7*i modulo 256: pattern(4) gives 01 08 0F 16.
  for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

bytes fake_memory::read(uint64_t address, size_t n) const {
  return bytes(mem.begin() + (address - base), mem.begin() + (address - base) + n);
}

namespace {

// Logs every attempted write, including rejected ones, before the bounds check. A write is
// accepted only if it lies wholly inside mem. Example: 0x20 bytes at 0x4000fff0 fail because only
// 0x10 remain.
int fake_write(uint64_t address, const uint8_t *data, uint32_t length, void *user) {
  auto *m = static_cast<fake_memory *>(user);
  m->writes.emplace_back(address, length);
  if (address < m->base || address - m->base > m->mem.size() ||
      length > m->mem.size() - (address - m->base))
    return LOADER_ERR_MEMORY_OP;
  if (length) std::memcpy(m->mem.data() + (address - m->base), data, length);
  return 0;
}

// Records how many writes came before each flush. A nonzero fail_flush makes it return -1 but
// still records the count.
int fake_flush(void *user) {
  auto *m = static_cast<fake_memory *>(user);
  m->flushes.push_back(m->writes.size());
  return m->fail_flush ? -1 : 0;
}

}  // namespace

// user points at this fake_memory, so the object must outlive any use of the context.
std::unique_ptr<loader_context> fake_memory::context(int32_t chunk_size) {
  auto ctx = loader_context_new();
  ctx->user = this;
  ctx->write = fake_write;
  ctx->flush = fake_flush;
  ctx->load_data = 1;
  ctx->want_symbols = 1;
  ctx->chunk_size = chunk_size;
  ctx->progress = record_progress;
  progress_log.clear();
  return ctx;
}

void record_progress(void *, image_format format, const char *section, uint64_t address,
                     uint64_t done, uint64_t total, int error) {
  progress_log.push_back({format, section, address, done, total, error});
}

// The process id in the name keeps concurrent test processes apart. An unset or empty TMPDIR falls
// back to /tmp, and an existing file is truncated.
std::string temp_image(const std::string &name, const bytes &content) {
  const char *dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/ziro_loader_" +
                     std::to_string(getpid()) + "_" + name;
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  if (!content.empty()) std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
  return path;
}

int load_bytes(loader_context *ctx, const bytes &image, uint64_t address) {
  image_file file(image.data(), image.size());
  return loader_load_image(ctx, file, address);
}
