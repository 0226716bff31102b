/*
 * Reads Motorola S-record text and writes its data records to memory through the loader's chunked
 * write path. srec_read_line gathers record characters, skipping white space between records and
 * blanks inside them. srec_parse_record turns one record into kind, address and data after
 * checking its count and checksum. srec_load parses one record to decide whether the file is
 * S-records at all, then rewinds and lets load_records walk the file. There take_data collects
 * consecutive data records into one buffer and writes whole chunks, flushing before each new run.
 */
#include "libloader/loader/srec.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "libloader/loader/image_file.h"
#include "libloader/loader/loader.h"

namespace {

// An end or run address not seen yet.
constexpr uint32_t UNSET = 0xffffffff;
// Equals no 32-bit record address, so the first data record always starts a run.
constexpr uint64_t NO_RUN = ~uint64_t(0);

// Value of one hex digit in either case, -1 for anything else.
int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What a record type means and how many address bytes precede its data: S1 has 2, S2 3, S3 4.
struct record_layout {
  srec_kind kind;
  uint8_t address_bytes;
};

// By the type digit; a kind of 0 marks a type this loader does not know.
constexpr record_layout layouts[10] = {
    {srec_kind::header, 2}, {srec_kind::data, 2},  {srec_kind::data, 3}, {srec_kind::data, 4},
    {srec_kind(0), 0},      {srec_kind::count, 2}, {srec_kind(0), 0},    {srec_kind::end, 4},
    {srec_kind::end, 3},    {srec_kind::end, 2},
};

// Writes the message with the line number into state->error, cut to error_size, and returns code
// unchanged.
int parse_error(srec_parse_state *state, int code, const char *format, uint32_t line) {
  std::snprintf(state->error, state->error_size, format, line);
  return code;
}

}  // namespace

// With start 0, white space before the 'S' is skipped and its newlines counted; any other first
// character gives -1. Storing then stops at size - 1 characters, after a stored newline, or at end
// of file.
int srec_read_line(image_file &file, char *buffer, int size, int start, uint32_t *line) {
  int n = start;
  if (n == 0) {
    // Between records only white space may stand.
    int c;
    do {
      c = file.getc();
      if (c == EOF) return 0;
      if (c == '\n') ++*line;
    } while (std::isspace(c));
    if (c != 'S' && c != 's') return -1;
    // A buffer too small for the 'S' and a terminator reads as end of file.
    if (size - 1 <= 0) return 0;
    buffer[n++] = static_cast<char>(c);
  }
  // Stopping at size - 1 keeps room for the NUL.
  while (n < size - 1) {
    int c = file.getc();
    if (c == EOF) break;
    if (c == ' ' || c == '\t') continue;
    if (c == '\n') {
      ++*line;
      buffer[n++] = '\n';
      break;
    }
    if (hex_value(c) < 0) return -1;
    buffer[n++] = static_cast<char>(c);
  }
  buffer[n] = '\0';
  // Only the characters added here are counted, not those before start.
  return n - start;
}

int srec_parse_record(image_file &file, srec_record *out, srec_parse_state *state) {
  char *text = state->text;
  // Size 5 reads exactly the 'S', the type digit and the two count digits.
  int n = srec_read_line(file, text, 5, 0, &state->line);
  if (n == 0) {
    out->kind = srec_kind::eof;
    out->length = 0;
    out->data = nullptr;
    return 0;
  }
  // Fewer than four characters, e.g. an 'S' followed by a line break, means no header could be
  // read.
  if (n < 4 || (text[0] != 'S' && text[0] != 's') || hex_value(text[1]) < 0 ||
      hex_value(text[2]) < 0 || hex_value(text[3]) < 0)
    return parse_error(state, LOADER_ERR_FORMAT, "Failed to read record header (line %d)",
                       state->line);

  const int type = hex_value(text[1]);
  // Types 4 and 6 have no layout and are refused as unknown.
  if (type > 9 || layouts[type].kind == srec_kind(0))
    return parse_error(state, LOADER_ERR_PARSE, "Unknown record type (line %d)", state->line);
  const record_layout layout = layouts[type];
  const int count = hex_value(text[2]) << 4 | hex_value(text[3]);
  // The count must cover the address bytes plus the checksum: an S1 record needs at least 3.
  if (count <= layout.address_bytes)
    return parse_error(state, LOADER_ERR_PARSE, "Malformed record (line %d)", state->line);

  const int want = 2 * count;
  // Reads at most twice count characters from index 4; after a complete record the newline stays
  // in the file and the next record's read skips it as white space. E.g. S1 count 0x05 needs 10
  // digits.
  n = srec_read_line(file, text, 4 + want + 1, 4, &state->line);
  if (n < want || (n > 0 && text[4 + n - 1] == '\n')) {
    // line was already counted past the newline, so one is taken off to name the record's own
    // line.
    if (n > 0 && text[4 + n - 1] == '\n')
      return parse_error(state, LOADER_ERR_PARSE,
                         "Newline found before all data could be read (line %d)", state->line - 1);
    return parse_error(state, LOADER_ERR_PARSE, "Failed to read record data (line %d)",
                       state->line);
  }

  // The checksum is the one's complement of the low byte of count plus every byte but the last:
  // count 0x03 with address 0000 and no data sums to 3, so the last byte must be 0xFC.
  unsigned sum = static_cast<unsigned>(count);
  for (int i = 0; i < count; i++) {
    state->bytes[i] =
        static_cast<uint8_t>(hex_value(text[4 + 2 * i]) << 4 | hex_value(text[5 + 2 * i]));
    if (i < count - 1) sum += state->bytes[i];
  }
  if (state->bytes[count - 1] != static_cast<uint8_t>(~sum & 0xff))
    return parse_error(state, LOADER_ERR_PARSE, "CRC failed (line %d)", state->line);

  uint32_t address = 0;
  // Address bytes are big-endian.
  for (int i = 0; i < layout.address_bytes; i++) address = address << 8 | state->bytes[i];
  out->address = address;
  out->kind = layout.kind;
  // Count less address and checksum bytes: S1 with count 0x13 leaves 16 data bytes.
  out->length = static_cast<uint8_t>(count - layout.address_bytes - 1);
  // data points into state->bytes, which the next parse overwrites.
  out->data = state->bytes + layout.address_bytes;
  state->records++;
  return 0;
}

namespace {

// One load's state kept across records: the current run's collected bytes, where that run starts
// in memory, and the addresses that become entry and data_address.
struct srec_loader {
  loader_context *ctx;
  image_file &file;
  srec_parse_state state{};
  char section[256]{};
  std::unique_ptr<uint8_t[]> buffer{};
  // Bytes in buffer, all belonging to the run that starts at block_start.
  uint64_t fill{};
  uint64_t chunk{};
  uint64_t block_start{};
  uint64_t expected{};  // where a record must start to continue the run
  // Start address of the latest run; becomes data_address.
  uint32_t last_block{};
  uint32_t end_address{};
  uint32_t last_record{};
};

// An empty buffer writes nothing, as loader_write_block loops zero times.
int write_collected(srec_loader &s) {
  int rc = loader_write_block(s.ctx, s.block_start, s.buffer.get(), s.fill);
  return rc < 0 ? rc : 0;
}

int take_data(srec_loader &s, const srec_record &rec) {
  loader_context *ctx = s.ctx;
  // A record that does not begin where the last one ended starts a new run: after 16 bytes at
  // 0x1000, a record at 0x1010 continues while one at 0x2000 does not.
  if (rec.address != s.expected) {
    // A new run of consecutive records: what was collected goes to memory first.
    int rc = write_collected(s);
    if (rc != 0) return rc;
    s.fill = 0;
    s.block_start = rec.address;
    // The flush runs only after the previous run's bytes were written.
    if (ctx->flush && ctx->flush(ctx->user) < 0) return LOADER_ERR_MEMORY_OP;
    s.last_block = rec.address;
  }
  // The buffer holds chunk, or the file size, plus 256 bytes; the block below leaves fewer than
  // chunk bytes, so one more record of at most 255 data bytes always fits.
  std::memcpy(s.buffer.get() + s.fill, rec.data, rec.length);
  s.fill += rec.length;
  ctx->bytes_loaded += rec.length;
  s.expected = uint64_t(rec.address) + rec.length;
  if (s.fill >= s.chunk) {
    // Only whole chunks are written and the rest moved to the front: chunk 64 with fill 70 writes
    // 64 and keeps 6.
    const uint64_t whole = s.fill / s.chunk * s.chunk;
    int rc = loader_write_block(ctx, s.block_start, s.buffer.get(), whole);
    if (rc < 0) return rc;
    s.block_start += whole;
    std::memmove(s.buffer.get(), s.buffer.get() + whole, s.fill - whole);
    s.fill -= whole;
  }
  return 0;
}

void take_header(srec_loader &s, const srec_record &rec) {
  int i = 0;
  // Unprintable bytes become '.'; the name is cut to 255 characters.
  for (; i < rec.length && i < static_cast<int>(sizeof s.section) - 1; i++)
    s.section[i] = std::isprint(rec.data[i]) ? static_cast<char>(rec.data[i]) : '.';
  s.section[i] = '\0';
}

int load_records(srec_loader &s) {
  loader_context *ctx = s.ctx;
  const uint64_t total = s.file.size();
  // Until the file's last byte is read: a last record without a line break
  // ends the file, and only the end's report shows the complete section.
  while (s.file.position() < total) {
    // Reports the last record's address and how far into the file the reading has come.
    if (ctx->load_data) loader_report(ctx, s.section, s.last_record, s.file.position(), total, 0);
    srec_record rec;
    int rc = srec_parse_record(s.file, &rec, &s.state);
    if (rc != 0) {
      // The message already sits in error_buf; every parse failure is returned as
      // LOADER_ERR_PARSE.
      ctx->error_text = ctx->error_buf;
      return LOADER_ERR_PARSE;
    }
    if (rec.kind == srec_kind::eof) break;
    s.last_record = rec.address;
    switch (rec.kind) {
      case srec_kind::data:
        // Without load_data, data records are still parsed and checked but not stored.
        if (ctx->load_data && (rc = take_data(s, rec)) != 0) return rc;
        break;
      case srec_kind::end: s.end_address = rec.address; break;
      case srec_kind::header: take_header(s, rec); break;
      default: break;
    }
  }
  // The last run's remaining bytes are written, then a final flush and the complete report.
  if (ctx->load_data) {
    int rc = write_collected(s);
    if (rc != 0) return rc;
    s.fill = 0;
    if (ctx->flush && ctx->flush(ctx->user) < 0) return LOADER_ERR_MEMORY_OP;
    loader_report(ctx, s.section, s.last_record, total, total, 0);
  }
  // Without an end record the entry is the latest run's start; a file with neither leaves entry at
  // UNSET.
  ctx->entry = s.end_address != UNSET ? s.end_address : s.last_block;
  ctx->data_address = s.last_block;
  return 0;
}

}  // namespace

int srec_load(loader_context *ctx) {
  // Allocated without throwing; a failed allocation returns LOADER_ERR_NOMEM.
  std::unique_ptr<srec_loader> s(new (std::nothrow) srec_loader{ctx, *ctx->file});
  if (!s) return LOADER_ERR_NOMEM;
  std::strcpy(s->section, ".srec");
  s->chunk = static_cast<uint64_t>(loader_chunk_size(ctx));
  const uint64_t total = s->file.size();
  // Never more than the file can hold: a small file needs no chunk-sized buffer.
  const uint64_t capacity = (s->chunk < total ? s->chunk : total) + 256;
  s->buffer.reset(new (std::nothrow) uint8_t[capacity]);
  if (!s->buffer) return LOADER_ERR_NOMEM;
  s->state.line = 1;
  s->state.error = ctx->error_buf;
  s->state.error_size = sizeof ctx->error_buf;

  s->file.rewind();
  srec_record first;
  int rc = srec_parse_record(s->file, &first, &s->state);
  if (rc == 0 && first.kind == srec_kind::eof) {
    // Nothing but white space is no S-record file.
    rc = parse_error(&s->state, LOADER_ERR_FORMAT, "Failed to read record header (line %d)",
                     s->state.line);
  }
  if (rc != 0) {
    ctx->error_text = ctx->error_buf;
    return rc;
  }

  // The probe consumed the first record, so the file is rewound and the line and record counts
  // reset before the real pass.
  s->file.rewind();
  s->state.line = 1;
  s->state.records = 0;
  ctx->bytes_loaded = 0;
  ctx->write_seconds = 0;
  // NO_RUN makes the first data record start a run.
  s->block_start = s->expected = NO_RUN;
  s->last_block = s->end_address = UNSET;
  s->last_record = 0;
  rc = load_records(*s);
  if (rc != 0) {
    // A failure is reported with its code at the file's full size.
    loader_report(ctx, s->section, s->last_record, total, total, rc);
    return rc;
  }
  return 0;
}
