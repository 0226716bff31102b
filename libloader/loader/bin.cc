/*
 * Copies a file or a memory block unchanged into target memory at one address chosen by the
 * caller. Both entry points call one routine. It reads each chunk with image_file::read_at and
 * hands it to loader_write_timed through the context's chunk fields. It reports progress before
 * every chunk and on any failure, and flushes once after the last chunk. On success the entry
 * point and the data address are both set to the load address.
 */
#include "libloader/loader/bin.h"

#include <new>

#include "libloader/loader/image_file.h"
#include "libloader/loader/loader.h"

namespace {

constexpr const char *SECTION = "Binary data";

int binary_load(loader_context *ctx, image_file &file, uint64_t address) {
  const uint64_t size = file.size();
  // An all-ones address is refused as a format error before anything is allocated or any context
  // field is reset.
  if (address == ~uint64_t(0)) return LOADER_ERR_FORMAT;
  const uint64_t chunk = static_cast<uint64_t>(loader_chunk_size(ctx));
  // The buffer holds at most one chunk, and an empty file still gets one byte so the allocation is
  // never zero-length. For example, a 10000-byte file with a 4096-byte chunk gets a 4096-byte
  // buffer and takes three passes: 4096, 4096 and 1808 bytes.
  const uint64_t buffer_size = size == 0 ? 1 : (size < chunk ? size : chunk);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[buffer_size]);
  if (!buffer) return LOADER_ERR_NOMEM;
  ctx->bytes_loaded = 0;
  ctx->write_seconds = 0;
  // A symbols-only load writes nothing but still records the address as both entry and data
  // address.
  if (!ctx->load_data) {
    ctx->entry = ctx->data_address = address;
    return 0;
  }
  while (ctx->bytes_loaded < size) {
    loader_report(ctx, SECTION, address, ctx->bytes_loaded, size, 0);
    const uint64_t want =
        size - ctx->bytes_loaded < buffer_size ? size - ctx->bytes_loaded : buffer_size;
    const size_t got = file.read_at(ctx->bytes_loaded, buffer.get(), want);
    if (got != want) {
      loader_report(ctx, SECTION, address, ctx->bytes_loaded, size, LOADER_ERR_PARSE);
      return LOADER_ERR_PARSE;
    }
    ctx->chunk_address = address + ctx->bytes_loaded;
    ctx->chunk_bytes = buffer.get();
    ctx->chunk_length = static_cast<uint32_t>(got);
    int rc = loader_write_timed(ctx);
    if (rc != 0) {
      loader_report(ctx, SECTION, address, ctx->bytes_loaded, size, rc);
      return rc;
    }
    ctx->bytes_loaded += got;
  }
  if (ctx->flush && ctx->flush(ctx->user) < 0) {
    loader_report(ctx, SECTION, address, size, size, LOADER_ERR_MEMORY_OP);
    return LOADER_ERR_MEMORY_OP;
  }
  loader_report(ctx, SECTION, address, size, size, 0);
  ctx->entry = ctx->data_address = address;
  return 0;
}

}  // namespace

int binary_load_file(loader_context *ctx, uint64_t address) {
  return binary_load(ctx, *ctx->file, address);
}

int binary_load_buffer(loader_context *ctx, uint64_t address, const uint8_t *bytes,
                       uint64_t length) {
  image_file block(bytes, length);
  return binary_load(ctx, block, address);
}
