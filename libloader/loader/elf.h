// ELF images, 32 and 64 bit, either byte order.
#pragma once
#include <cstdint>

class image_file;
struct loader_context;

// File order to host order.
struct endian_ops {
  uint16_t (*to_host16)(uint16_t);
  uint32_t (*to_host32)(uint32_t);
  uint64_t (*to_host64)(uint64_t);
};

extern const endian_ops endian_little;  // data byte 1: identity conversions
extern const endian_ops endian_big;     // data byte 2: byte swaps

uint16_t endian_id16(uint16_t v);
uint32_t endian_id32(uint32_t v);
uint64_t endian_id64(uint64_t v);

constexpr uint8_t ELF_CLASS_64 = 2;
constexpr uint8_t ELF_DATA_LSB = 1;
constexpr uint8_t ELF_DATA_MSB = 2;
constexpr uint16_t ELF_MACHINE_SPARC = 2;
constexpr uint16_t ELF_MACHINE_SPARCV9 = 43;
constexpr uint16_t ELF_MACHINE_RISCV = 243;

constexpr uint32_t ELF_SHT_SYMTAB = 2;
constexpr uint32_t ELF_SHT_STRTAB = 3;
constexpr uint32_t ELF_SHT_NOBITS = 8;
constexpr uint64_t ELF_SHF_ALLOC = 2;
constexpr uint64_t ELF_SHF_EXECINSTR = 4;
constexpr uint32_t ELF_PT_LOAD = 1;

// The loader keeps this many program headers; a file with more is refused.
constexpr int ELF_MAX_PROGRAM_HEADERS = 64;

// ELF header in host form, ELF64 layout for both classes.
struct elf_header {
  uint8_t ident[16];
  uint16_t type;
  uint16_t machine;
  uint32_t version;
  uint64_t entry;
  uint64_t phoff;
  uint64_t shoff;
  uint16_t phentsize;
  uint16_t phnum;
  uint16_t shentsize;
  uint16_t shnum;
  uint16_t shstrndx;
};

struct elf_section_header {
  uint32_t name;
  uint32_t type;
  uint64_t flags;
  uint64_t addr;
  uint64_t offset;
  uint64_t size;
  uint32_t link;
  uint32_t info;
  uint64_t addralign;
  uint64_t entsize;
};

struct elf_program_header {
  uint32_t type;
  uint64_t offset;
  uint64_t paddr;
  uint64_t filesz;
  uint64_t memsz;
};

// Reads and converts the header at offset 0: 0, -2 (not ELF or unknown data byte) or -11 (short).
int elf_read_header(image_file &file, elf_header *out);
// Reads one section header (64 bytes for class 2, 40 otherwise): 0 or -11.
int elf_read_section_header(image_file &file, uint64_t offset, uint8_t elf_class,
                            elf_section_header *out, const endian_ops &ops);

int elf_load(loader_context *ctx);
