// Loader core: one load context, the order in which the image readers are
// tried, the chunked write path into memory and the result codes.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

class image_file;

// Code of the format that was read; 0 after a failed load.
enum class image_format : uint32_t { none = 0, elf = 1, srec = 2, binary = 4, aout = 8 };

// Architecture bits, set by the ELF reader only.
constexpr uint32_t ARCH_SPARC = 1;
constexpr uint32_t ARCH_RISCV = 2;
constexpr uint32_t ARCH_LITTLE_ENDIAN = 4;
constexpr uint32_t ARCH_64BIT = 8;

// Result of every loader operation: 0 or one of these.
enum loader_error : int {
  LOADER_OK = 0,
  LOADER_ERR_FILE = -1,
  LOADER_ERR_FORMAT = -2,
  LOADER_ERR_ARCH = -3,
  LOADER_ERR_NOMEM = -4,
  LOADER_ERR_CANCELLED = -5,
  LOADER_ERR_MEMORY_OP = -6,
  LOADER_ERR_VERIFY = -7,
  LOADER_ERR_NO_SYMBOL = -8,
  LOADER_ERR_NO_SYMBOLS = -9,
  LOADER_ERR_NO_PROFILE = -10,
  LOADER_ERR_PARSE = -11,
};

// Symbol binding and type values as in ELF.
constexpr uint8_t SYMBOL_BIND_LOCAL = 0;
constexpr uint8_t SYMBOL_BIND_GLOBAL = 1;
constexpr uint8_t SYMBOL_BIND_WEAK = 2;
constexpr uint8_t SYMBOL_TYPE_NOTYPE = 0;
constexpr uint8_t SYMBOL_TYPE_OBJECT = 1;
constexpr uint8_t SYMBOL_TYPE_FUNC = 2;

// One symbol, laid out like an ELF64 symbol for both ELF classes.
struct symbol_entry {
  uint32_t name;  // offset into the string table
  uint8_t info;   // binding << 4 | type
  uint8_t other;
  uint16_t section;
  uint64_t value;
  uint64_t size;
};

constexpr uint8_t symbol_binding(const symbol_entry &s) { return s.info >> 4; }
constexpr uint8_t symbol_type(const symbol_entry &s) { return s.info & 0xf; }

struct symbol_table {
  // One NUL beyond string_size, so that no name runs past the table.
  std::unique_ptr<char[]> strings;
  uint32_t string_size;
  std::unique_ptr<symbol_entry[]> entries;
  uint64_t spare;
  int32_t count;
};

// The name of a symbol; "" when its offset lies outside the string table.
const char *symbol_table_name(const symbol_table &table, const symbol_entry &entry);

using loader_write_fn = int (*)(uint64_t address, const uint8_t *bytes, uint32_t length,
                                void *user);
using loader_flush_fn = int (*)(void *user);
using loader_progress_fn = void (*)(void *user, image_format format, const char *section,
                                    uint64_t address, uint64_t done, uint64_t total, int error);

constexpr int LOADER_ERROR_BUF = 256;
constexpr int32_t LOADER_DEFAULT_CHUNK = 0x0fffffff;

// One load. Create with loader_context_new(): every field starts zeroed.
struct loader_context {
  std::string path;  // whole, of any length: a shortened name would open another file
  image_file *file;  // open only while loader_load_file runs
  uint64_t bytes_loaded;
  double write_seconds;
  uint64_t entry;
  uint64_t data_address;
  image_format format;
  uint32_t arch;

  // The current chunk; the readers set it before every write.
  uint64_t chunk_address;
  const uint8_t *chunk_bytes;
  uint32_t chunk_length;

  void *user;
  loader_write_fn write;
  loader_flush_fn flush;

  int load_data;
  int want_symbols;
  int force_binary;
  int32_t chunk_size;

  symbol_table symbols;
  std::unique_ptr<uint8_t[]> leaf;  // one byte per symbol: 1 = function without SAVE

  void *progress_user;
  loader_progress_fn progress;

  const char *error_text;
  char error_buf[LOADER_ERROR_BUF];
};

std::unique_ptr<loader_context> loader_context_new();

// Opens the file at ctx->path, runs the readers in order and closes it.
int loader_load_file(loader_context *ctx, uint64_t address);
// The same over an image that is already open (a file or a block of memory).
int loader_load_image(loader_context *ctx, image_file &file, uint64_t address);

const char *loader_error_text(const loader_context *ctx, int code);
int loader_write_chunk(loader_context *ctx);
int loader_write_block(loader_context *ctx, uint64_t address, const uint8_t *bytes,
                       uint64_t length);
void loader_free_symbols(loader_context *ctx);

// Helpers shared by the readers.
int32_t loader_chunk_size(const loader_context *ctx);
void loader_report(loader_context *ctx, const char *section, uint64_t address, uint64_t done,
                   uint64_t total, int error);
// Writes the current chunk and adds the time it took to the context's seconds.
int loader_write_timed(loader_context *ctx);
// Sets the context's own error text from a format; returns code.
int loader_fail(loader_context *ctx, int code, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Everything the loader prints goes here; the start-up points it at the
// output routes (sim_vprintf). Standard output until then.
using loader_vprint_fn = int (*)(const char *format, va_list ap);
void loader_set_print(loader_vprint_fn print);
int loader_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
