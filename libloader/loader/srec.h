// Motorola S-record images.
#pragma once
#include <cstdint>

class image_file;
struct loader_context;

enum class srec_kind { header = 1, data = 2, count = 3, end = 4, eof = 5 };

struct srec_record {
  uint32_t address;
  srec_kind kind;
  uint8_t length;  // data bytes
  const uint8_t *data;
};

// Longest record text: type, count and 255 bytes in hex, plus a newline and a NUL.
constexpr int SREC_TEXT_MAX = 2 + 2 + 2 * 255 + 2;

struct srec_parse_state {
  uint32_t records;
  uint32_t line;  // starts at 1, counts the newlines read
  uint32_t error_size;
  char *error;
  char text[SREC_TEXT_MAX];
  uint8_t bytes[256];  // address, data and checksum of the last record
};

// Reads record characters into buffer[start..size - 1): the number stored,
// 0 at the end of the file, -1 on a character that has no place in a record.
int srec_read_line(image_file &file, char *buffer, int size, int start, uint32_t *line);
// Reads one record: 0 (kind eof at the end of the file), -2 when no record
// header can be read, -11 for a broken record; the message goes to state->error.
int srec_parse_record(image_file &file, srec_record *out, srec_parse_state *state);

int srec_load(loader_context *ctx);
