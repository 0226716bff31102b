/*
 * Loads a big-endian SPARC a.out image: the header is read and checked, then text and data are
 * copied to target memory in chunks through one buffer, text at the entry address and data right
 * after it. Each chunk goes through loader_write_timed, with progress reported before each chunk
 * and at each section's end.
 */
#include "libloader/loader/aout.h"

#include <new>

#include "libloader/loader/image_file.h"
#include "libloader/loader/loader.h"

namespace {

struct aout_header {
  uint8_t flags;
  uint8_t machine;
  uint16_t magic;
  uint32_t text_size;
  uint32_t data_size;
  uint32_t bss_size;
  uint32_t symbols_size;
  uint32_t entry;
  uint32_t text_reloc_size;
  uint32_t data_reloc_size;
};

uint32_t big32(const uint8_t *p) {
  // Most significant byte first: bytes 01 02 03 04 give 0x01020304.
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Only the layouts whose text follows the header directly.
bool known_magic(uint16_t magic) { return magic == AOUT_OMAGIC || magic == AOUT_NMAGIC; }

int load_section(loader_context *ctx, uint8_t *buffer, uint64_t buffer_size, const char *name,
                 uint64_t offset, uint64_t address, uint64_t size) {
  uint64_t done = 0;
  while (done < size) {
    loader_report(ctx, name, address, done, size, 0);
    const uint64_t want = size - done < buffer_size ? size - done : buffer_size;
    // A short read means the file ends inside the section.
    if (ctx->file->read_at(offset + done, buffer, want) != want) {
      loader_report(ctx, name, address, done, size, LOADER_ERR_PARSE);
      return LOADER_ERR_PARSE;
    }
    ctx->chunk_address = address + done;
    ctx->chunk_bytes = buffer;
    ctx->chunk_length = static_cast<uint32_t>(want);
    int rc = loader_write_timed(ctx);
    if (rc != 0) {
      loader_report(ctx, name, address, done, size, rc);
      return rc;
    }
    done += want;
  }
  // Flush, when set, runs once after a whole section; a negative result fails it.
  if (ctx->flush && ctx->flush(ctx->user) < 0) {
    loader_report(ctx, name, address, done, size, LOADER_ERR_MEMORY_OP);
    return LOADER_ERR_MEMORY_OP;
  }
  ctx->bytes_loaded += size;
  loader_report(ctx, name, address, size, size, 0);
  return 0;
}

}  // namespace

int aout_load(loader_context *ctx) {
  uint8_t raw[AOUT_HEADER_SIZE];
  if (ctx->file->read_at(0, raw, sizeof raw) != sizeof raw) return LOADER_ERR_PARSE;
  aout_header h;
  // The first word packs flags in the top byte, machine in the next and magic in the low 16 bits.
  const uint32_t word0 = big32(raw);
  h.flags = static_cast<uint8_t>(word0 >> 24);
  h.machine = static_cast<uint8_t>(word0 >> 16);
  h.magic = static_cast<uint16_t>(word0);
  h.text_size = big32(raw + 4);
  h.data_size = big32(raw + 8);
  h.bss_size = big32(raw + 12);
  h.symbols_size = big32(raw + 16);
  h.entry = big32(raw + 20);
  h.text_reloc_size = big32(raw + 24);
  h.data_reloc_size = big32(raw + 28);
  if (h.machine != AOUT_MACHINE_SPARC || !known_magic(h.magic)) return LOADER_ERR_FORMAT;
  // Text and data follow the header; a file too short for them is broken.
  if (!ctx->file->holds(AOUT_HEADER_SIZE, uint64_t(h.text_size) + h.data_size))
    return LOADER_ERR_PARSE;

  const uint64_t chunk = static_cast<uint64_t>(loader_chunk_size(ctx));
  const uint64_t largest = h.text_size > h.data_size ? h.text_size : h.data_size;
  // The buffer is the larger section capped at the chunk size, at least 1 byte so the allocation
  // is never zero: text 100, data 0 and chunk 4096 give 100.
  const uint64_t buffer_size = largest == 0 ? 1 : (largest < chunk ? largest : chunk);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[buffer_size]());
  if (!buffer) return LOADER_ERR_NOMEM;

  ctx->bytes_loaded = 0;
  ctx->write_seconds = 0;
  if (ctx->load_data) {
    // Text is written at the entry address, so the first text byte sits at the entry point.
    int rc = load_section(ctx, buffer.get(), buffer_size, ".text", AOUT_HEADER_SIZE, h.entry,
                          h.text_size);
    if (rc != 0) return rc;
    rc = load_section(ctx, buffer.get(), buffer_size, ".data",
                      AOUT_HEADER_SIZE + uint64_t(h.text_size), uint64_t(h.entry) + h.text_size,
                      h.data_size);
    if (rc != 0) return rc;
  }
  // Set even when load_data is off, so then only the header is taken from the file.
  ctx->entry = ctx->data_address = h.entry;
  return 0;
}
