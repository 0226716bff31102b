/*
 * Drives one load and holds the helpers the readers share. loader_load_image chooses which readers
 * to try and in what order. loader_write_block splits data into chunks, setting ctx->chunk_* for
 * each and passing it through loader_write_timed to the context's write callback. Error text comes
 * from the context first, set by loader_fail or a reader, then from a fixed table indexed by the
 * negated code. ctx->file points at the image only while loader_load_image runs.
 */
#include "libloader/loader/loader.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "libloader/loader/aout.h"
#include "libloader/loader/bin.h"
#include "libloader/loader/elf.h"
#include "libloader/loader/image_file.h"
#include "libloader/loader/srec.h"

namespace {

// Indexed by the negated code, from LOADER_OK at 0 to LOADER_ERR_PARSE at 11, so the order must
// follow loader_error.
constexpr const char *error_texts[] = {
    "",
    "Error accessing file",
    "Incorrect format",
    "Unsupported architecture",
    "Failure allocating memory",
    "Operation cancelled",
    "Error performing memory operation",
    "Verification error",
    "Symbol not found",
    "No symbols loaded",
    "No profile information has been collected",
    "Error parsing the file",
};

// Null until loader_set_print is called; loader_printf then uses standard output.
loader_vprint_fn print_fn = nullptr;

using reader_fn = int (*)(loader_context *ctx);

struct reader_step {
  image_format format;
  reader_fn read;  // null: the raw-binary reader at the address
};

// Tried in turn while a reader answers "Incorrect format".
constexpr reader_step reader_order[] = {
    {image_format::elf, elf_load},
    {image_format::aout, aout_load},
    {image_format::srec, srec_load},
    {image_format::binary, nullptr},
};

}  // namespace

const char *symbol_table_name(const symbol_table &table, const symbol_entry &entry) {
  // A missing table or an offset at or past string_size yields "" instead of reading outside the
  // strings.
  if (!table.strings || entry.name >= table.string_size) return "";
  return table.strings.get() + entry.name;
}

std::unique_ptr<loader_context> loader_context_new() {
  // The empty braces zero every scalar field, callbacks and error_text included.
  return std::unique_ptr<loader_context>(new loader_context{});
}

const char *loader_error_text(const loader_context *ctx, int code) {
  if (ctx && ctx->error_text) return ctx->error_text;
  // Codes above 0 or below -11 give ""; -2 gives "Incorrect format". A context's own text wins
  // whatever the code, so each load attempt clears it first.
  if (code > 0 || code < -static_cast<int>(std::size(error_texts) - 1)) return "";
  return error_texts[-code];
}

int loader_load_image(loader_context *ctx, image_file &file, uint64_t address) {
  ctx->file = &file;
  int rc = LOADER_ERR_FORMAT;
  // Skips format detection and loads the raw bytes at address.
  if (ctx->force_binary) {
    ctx->format = image_format::binary;
    ctx->arch = 0;
    ctx->error_text = nullptr;
    rc = binary_load_file(ctx, address);
  } else if (ctx->load_data || !ctx->want_symbols) {
    for (const reader_step &step : reader_order) {
      // Reset before each reader so a rejected reader leaves no format, architecture or message
      // behind.
      ctx->error_text = nullptr;
      ctx->format = step.format;
      ctx->arch = 0;
      rc = step.read ? step.read(ctx) : binary_load_file(ctx, address);
      // Any result other than LOADER_ERR_FORMAT stops the search, success or not; raw binary comes
      // last, so it is reached only when every other reader rejected the file.
      if (rc != LOADER_ERR_FORMAT) break;
    }
  } else {
    // Symbols only: nothing but ELF carries them.
    ctx->error_text = nullptr;
    ctx->format = image_format::elf;
    ctx->arch = 0;
    rc = elf_load(ctx);
  }
  // A failed load leaves the format as none.
  if (rc != 0) ctx->format = image_format::none;
  ctx->file = nullptr;
  return rc;
}

int loader_load_file(loader_context *ctx, uint64_t address) {
  image_file file;
  int err = file.open(ctx->path.c_str());
  if (err != 0) {
    // The open's errno text replaces the table's "Error accessing file".
    ctx->error_text = std::strerror(err);
    return LOADER_ERR_FILE;
  }
  return loader_load_image(ctx, file, address);
}

int loader_write_chunk(loader_context *ctx) {
  // Without a write callback every chunk fails as a memory operation.
  if (!ctx->write) return LOADER_ERR_MEMORY_OP;
  return ctx->write(ctx->chunk_address, ctx->chunk_bytes, ctx->chunk_length, ctx->user);
}

int loader_write_timed(loader_context *ctx) {
  auto start = std::chrono::steady_clock::now();
  int rc = loader_write_chunk(ctx);
  ctx->write_seconds +=
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return rc;
}

int loader_write_block(loader_context *ctx, uint64_t address, const uint8_t *bytes,
                       uint64_t length) {
  // E.g. 10 bytes with a chunk size of 4 write 4, 4 and 2 bytes at address, address + 4 and
  // address + 8; a zero length writes nothing.
  const uint64_t chunk = static_cast<uint64_t>(loader_chunk_size(ctx));
  for (uint64_t offset = 0; offset < length; offset += chunk) {
    ctx->chunk_address = address + offset;
    ctx->chunk_bytes = bytes + offset;
    // A chunk never exceeds loader_chunk_size, an int32, so it fits in chunk_length.
    ctx->chunk_length = static_cast<uint32_t>(length - offset < chunk ? length - offset : chunk);
    int rc = loader_write_timed(ctx);
    if (rc != 0) return rc;
  }
  return 0;
}

void loader_free_symbols(loader_context *ctx) {
  ctx->symbols.entries.reset();
  ctx->symbols.strings.reset();
  ctx->symbols.string_size = 0;
  ctx->symbols.count = 0;
  // leaf has one byte per symbol, so it is dropped with the table.
  ctx->leaf.reset();
}

int32_t loader_chunk_size(const loader_context *ctx) {
  // A context that names no chunk size writes in the front end's chunks.
  return ctx->chunk_size > 0 ? ctx->chunk_size : LOADER_DEFAULT_CHUNK;
}

void loader_report(loader_context *ctx, const char *section, uint64_t address, uint64_t done,
                   uint64_t total, int error) {
  if (ctx->progress)
    ctx->progress(ctx->progress_user, ctx->format, section, address, done, total, error);
}

int loader_fail(loader_context *ctx, int code, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  // The message is cut to fit error_buf; error_text then points into the context itself.
  std::vsnprintf(ctx->error_buf, sizeof ctx->error_buf, format, ap);
  va_end(ap);
  ctx->error_text = ctx->error_buf;
  return code;
}

void loader_set_print(loader_vprint_fn print) { print_fn = print; }

int loader_printf(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = print_fn ? print_fn(format, ap) : std::vprintf(format, ap);
  va_end(ap);
  return n;
}
