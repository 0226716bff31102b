/*
 * Writes memory regions, fetched through the context's read callback, into a file as Motorola
 * S-records or as raw bytes. image_save opens the output, resets the byte and time totals, runs
 * srec_save or binary_save and closes the file. Both savers pass each region through
 * save_region_pieces. It reads one piece at a time into a single buffer, reports progress before
 * each piece and checks the cancel callback. It then hands the piece to a format-specific emit
 * lambda. ctx->file points at the open stream only while the saver runs.
 */
#include "libloader/loader/image_save.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <new>

#include "libloader/loader/image_file.h"

namespace {

// Data bytes per S3 record; each record's count is this plus five: four address bytes and the
// checksum.
constexpr uint32_t SREC_DATA_PER_RECORD = 16;

// Forwards an event only when a progress callback is set; error is 0 for plain progress, else the
// code about to be returned.
void report(save_context *ctx, image_format format, const char *name, uint64_t address,
            uint64_t done, uint64_t total, int error) {
  if (ctx->progress) ctx->progress(ctx->progress_user, format, name, address, done, total, error);
}

// Without a cancel callback the save is never cancelled.
bool cancelled(save_context *ctx) { return ctx->cancel && ctx->cancel(ctx->cancel_user) != 0; }

// A chunk size of zero or below selects LOADER_DEFAULT_CHUNK.
uint32_t chunk_of(const save_context *ctx) {
  return ctx->chunk_size > 0 ? static_cast<uint32_t>(ctx->chunk_size)
                             : static_cast<uint32_t>(LOADER_DEFAULT_CHUNK);
}

// Reads one region piece by piece and hands each piece to emit.
template <typename Emit>
int save_region_pieces(save_context *ctx, image_format format, const save_region &region,
                       uint32_t piece, Emit emit) {
  // One piece, or the whole region when it is smaller; a zero-size region still gets one byte so
  // the allocation is never empty. E.g. size 10 with piece 4096 gives 10, size 0 gives 1.
  const uint32_t buffer_size = region.size < piece ? (region.size ? region.size : 1) : piece;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[buffer_size]);
  if (!buffer) return LOADER_ERR_NOMEM;
  // A zero-size region skips the loop and only reports its completion.
  for (uint32_t done = 0; done < region.size;) {
    report(ctx, format, region.name, region.address, done, region.size, 0);
    if (cancelled(ctx)) {
      report(ctx, format, region.name, region.address, done, region.size, LOADER_ERR_CANCELLED);
      return LOADER_ERR_CANCELLED;
    }
    // The last piece is the remainder: size 40 with piece 16 reads 16, 16, then 8.
    const uint32_t length = region.size - done < piece ? region.size - done : piece;
    // A missing read callback fails like a non-zero return, as LOADER_ERR_MEMORY_OP.
    if (!ctx->read ||
        ctx->read(uint64_t(region.address) + done, buffer.get(), length, ctx->read_user) != 0) {
      report(ctx, format, region.name, region.address, done, region.size, LOADER_ERR_MEMORY_OP);
      return LOADER_ERR_MEMORY_OP;
    }
    // Only the emit time goes into ctx->seconds; reading memory is not timed.
    const auto start = std::chrono::steady_clock::now();
    int rc = emit(uint32_t(region.address + done), buffer.get(), length);
    ctx->seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != 0) {
      report(ctx, format, region.name, region.address, done, region.size, rc);
      return rc;
    }
    done += length;
    // bytes_written counts only pieces that emit accepted.
    ctx->bytes_written += length;
  }
  report(ctx, format, region.name, region.address, region.size, region.size, 0);
  return 0;
}

}  // namespace

// Writes an S0 record at address 0000 with the name's bytes as data, cut to SREC_NAME_MAX so the
// count, length + 3, fits in one byte: 252 + 3 = 255. The zero address bytes add nothing to the
// checksum.
int srec_write_header(FILE *file, const char *name) {
  size_t length = std::strlen(name);
  if (length > SREC_NAME_MAX) length = SREC_NAME_MAX;
  const unsigned count = static_cast<unsigned>(length) + 3;
  unsigned sum = count;
  std::fprintf(file, "S0%02X0000", count);
  for (size_t i = 0; i < length; i++) {
    const uint8_t b = static_cast<uint8_t>(name[i]);
    sum += b;
    std::fprintf(file, "%02X", b);
  }
  return std::fprintf(file, "%02X\n", ~sum & 0xff) < 0 ? LOADER_ERR_FILE : 0;
}

// Splits bytes into S3 records of up to 16 data bytes. E.g. 20 bytes at 0x1000 give a record of
// count 0x15 at 0x1000 and one of count 0x09 at 0x1010.
int srec_write_data(FILE *file, uint32_t address, const uint8_t *bytes, uint32_t length) {
  for (uint32_t at = 0; at < length; at += SREC_DATA_PER_RECORD) {
    const uint32_t n = length - at < SREC_DATA_PER_RECORD ? length - at : SREC_DATA_PER_RECORD;
    const uint32_t a = address + at;
    const unsigned count = n + 5;
    // The checksum covers the count and all four address bytes as well as the data.
    unsigned sum = count + (a >> 24) + ((a >> 16) & 0xff) + ((a >> 8) & 0xff) + (a & 0xff);
    std::fprintf(file, "S3%02X%08X", count, a);
    for (uint32_t i = 0; i < n; i++) {
      sum += bytes[at + i];
      std::fprintf(file, "%02X", bytes[at + i]);
    }
    if (std::fprintf(file, "%02X\n", ~sum & 0xff) < 0) return LOADER_ERR_FILE;
  }
  return 0;
}

// An S7 record carries only the 32-bit entry address, so its count is 5.
int srec_write_end(FILE *file, uint32_t entry) {
  const unsigned sum =
      5 + (entry >> 24) + ((entry >> 16) & 0xff) + ((entry >> 8) & 0xff) + (entry & 0xff);
  return std::fprintf(file, "S7%02X%08X%02X\n", 5u, entry, ~sum & 0xff) < 0 ? LOADER_ERR_FILE : 0;
}

int srec_save(save_context *ctx) {
  const uint32_t chunk = chunk_of(ctx);
  // Whole records per piece, so that only a region's last record is short.
  const uint32_t piece = chunk < SREC_DATA_PER_RECORD
                             ? SREC_DATA_PER_RECORD
                             : chunk / SREC_DATA_PER_RECORD * SREC_DATA_PER_RECORD;
  // Each region gets its own S0 header with its name before its data records; a null list or a
  // null name ends the loop.
  for (const save_region *r = ctx->regions; r && r->name; r++) {
    int rc = srec_write_header(ctx->file, r->name);
    if (rc != 0) return rc;
    rc = save_region_pieces(ctx, image_format::srec, *r, piece,
                            [ctx](uint32_t address, const uint8_t *bytes, uint32_t length) {
                              return srec_write_data(ctx->file, address, bytes, length);
                            });
    if (rc != 0) return rc;
  }
  // SAVE_NO_ENTRY leaves the file without an end record.
  if (ctx->entry != SAVE_NO_ENTRY)
    return srec_write_end(ctx->file, static_cast<uint32_t>(ctx->entry));
  return 0;
}

// Raw binary carries no addresses, so only the first region is written; an empty list writes
// nothing and returns 0.
int binary_save(save_context *ctx) {
  const save_region *r = ctx->regions;
  if (!r || !r->name) return 0;
  return save_region_pieces(
      ctx, image_format::binary, *r, chunk_of(ctx),
      [ctx](uint32_t, const uint8_t *bytes, uint32_t length) {
        // A short write counts as a file error.
        return std::fwrite(bytes, 1, length, ctx->file) == length ? 0 : LOADER_ERR_FILE;
      });
}

// Appending happens only when append is exactly 1.
int image_save(save_context *ctx, image_format format, int append) {
  if (format != image_format::srec && format != image_format::binary) return LOADER_ERR_FORMAT;
  image_out_file out;
  int err = out.open(ctx->path.c_str(), append == 1);
  if (err != 0) {
    loader_printf("fopen: %s\n", std::strerror(err));
    return LOADER_ERR_FILE;
  }
  ctx->file = out.get();
  ctx->bytes_written = 0;
  ctx->seconds = 0;
  int rc = format == image_format::srec ? srec_save(ctx) : binary_save(ctx);
  // Cleared before closing, so the context never keeps the closed stream.
  ctx->file = nullptr;
  // A failed close turns success into LOADER_ERR_FILE; an earlier error code is kept.
  if (out.close() != 0 && rc == 0) rc = LOADER_ERR_FILE;
  return rc;
}
