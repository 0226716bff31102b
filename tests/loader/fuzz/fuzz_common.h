// What every reader's fuzz target shares: a small simulated memory and a context over it.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "libloader/loader/image_file.h"
#include "libloader/loader/loader.h"

namespace fuzz {

constexpr uint64_t RAM_BASE = 0x40000000;
constexpr uint32_t RAM_SIZE = 0x10000;
inline uint8_t ram[RAM_SIZE];

inline int write_ram(uint64_t address, const uint8_t *bytes, uint32_t length, void *) {
  if (address < RAM_BASE || address - RAM_BASE > RAM_SIZE ||
      length > RAM_SIZE - (address - RAM_BASE))
    return LOADER_ERR_MEMORY_OP;
  if (length) std::memcpy(ram + (address - RAM_BASE), bytes, length);
  return 0;
}

inline int flush(void *) { return 0; }

inline void progress(void *, image_format, const char *section, uint64_t, uint64_t done,
                     uint64_t total, int) {
  // The name must be a real string, and done never passes total.
  volatile size_t n = std::strlen(section);
  (void)n;
  if (done > total) __builtin_trap();
}

inline std::unique_ptr<loader_context> context(image_file &file, int32_t chunk, int load_data) {
  auto ctx = loader_context_new();
  ctx->file = &file;
  ctx->write = write_ram;
  ctx->flush = flush;
  ctx->progress = progress;
  ctx->chunk_size = chunk;
  ctx->load_data = load_data;
  ctx->want_symbols = 1;
  return ctx;
}

// Every name of the symbol table must end inside it.
inline void check_symbols(const loader_context &ctx) {
  const symbol_table &t = ctx.symbols;
  if (t.count > 0 && (!t.entries || !ctx.leaf)) __builtin_trap();
  for (int32_t i = 0; i < t.count; i++) {
    const char *name = symbol_table_name(t, t.entries[i]);
    volatile size_t n = std::strlen(name);
    (void)n;
    volatile uint8_t leaf = ctx.leaf[i];
    (void)leaf;
  }
}

}  // namespace fuzz
