// Builders of small images for the loader tests and a memory that records what the loader writes.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "libloader/loader/loader.h"

using bytes = std::vector<uint8_t>;

struct elf_section_spec {
  std::string name;
  uint32_t type = 1;  // PROGBITS
  uint64_t flags = 0;
  uint64_t addr = 0;
  bytes data;
  uint64_t nobits_size = 0;  // size of a NOBITS section
};

struct elf_symbol_spec {
  std::string name;
  uint64_t value = 0;
  uint64_t size = 0;
  uint8_t info = 0;
  uint16_t section = 1;
};

struct elf_segment_spec {
  uint32_t type = 1;  // PT_LOAD
  int section = 1;    // the section (index into sections, from 1) the segment covers
  uint64_t paddr = 0;
};

struct elf_spec {
  uint8_t elf_class = 1;
  uint8_t data = 2;
  uint16_t machine = 2;
  uint64_t entry = 0x40000000;
  std::vector<elf_section_spec> sections;  // become indices 1..n
  std::vector<elf_symbol_spec> symbols;    // adds .symtab and .strtab when not empty
  std::vector<elf_segment_spec> segments;
};

// Where the builder put things, so that tests can break them.
struct elf_layout {
  uint64_t shoff = 0;
  uint64_t phoff = 0;
  uint32_t shentsize = 0;
  uint32_t shnum = 0;
  std::vector<uint64_t> section_offsets;  // by section index
};

bytes build_elf(const elf_spec &spec, elf_layout *layout = nullptr);

// Stores a field of the image in its byte order.
void put_field(bytes &image, uint64_t offset, uint64_t value, int width, bool big_endian);

// SPARC a.out with text and data after the 32-byte header.
bytes build_aout(uint32_t entry, const bytes &text, const bytes &data, uint16_t magic = 0407,
                 uint8_t machine = 3);

// One S-record line with a correct checksum: type digit, address and data.
std::string srec_line(int type, uint32_t address, const bytes &data);

bytes to_bytes(const std::string &text);
bytes pattern(size_t n, uint8_t seed = 1);

// Simulated memory: a window of bytes; writes outside it fail with -6.
struct fake_memory {
  uint64_t base = 0x40000000;
  bytes mem = bytes(0x10000, 0);
  std::vector<std::pair<uint64_t, uint32_t>> writes;
  std::vector<size_t> flushes;  // number of writes done at each flush
  int fail_flush = 0;

  bytes read(uint64_t address, size_t n) const;
  // A context wired to this memory with the given chunk size.
  std::unique_ptr<loader_context> context(int32_t chunk_size = LOADER_DEFAULT_CHUNK);
};

// Records every progress call.
struct progress_call {
  image_format format;
  std::string section;
  uint64_t address, done, total;
  int error;
};
extern std::vector<progress_call> progress_log;
void record_progress(void *user, image_format format, const char *section, uint64_t address,
                     uint64_t done, uint64_t total, int error);

// Writes bytes to a fresh file in the test's temporary folder and returns its path.
std::string temp_image(const std::string &name, const bytes &content);
// Runs the readers on an image in memory.
int load_bytes(loader_context *ctx, const bytes &image, uint64_t address = 0);
