// Writers that store regions of simulated memory into an S-record or raw binary file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "libloader/loader/loader.h"

struct save_region {
  const char *name;  // null ends the list
  uint32_t address;
  uint32_t size;
};

using save_read_fn = int (*)(uint64_t address, uint8_t *buffer, uint32_t length, void *user);
using save_cancel_fn = int (*)(void *user);  // non-zero: stop

struct save_context {
  std::string path;  // whole, of any length
  FILE *file;
  uint64_t bytes_written;
  double seconds;
  uint64_t entry;  // ~0: none
  save_read_fn read;
  void *read_user;
  const save_region *regions;
  int32_t chunk_size;
  loader_progress_fn progress;
  void *progress_user;
  save_cancel_fn cancel;
  void *cancel_user;
};

constexpr uint64_t SAVE_NO_ENTRY = ~uint64_t(0);
constexpr int SREC_NAME_MAX = 252;

// Format 2 writes S-records, format 4 raw binary; any other -2.
int image_save(save_context *ctx, image_format format, int append);
int srec_save(save_context *ctx);
int binary_save(save_context *ctx);

int srec_write_header(FILE *file, const char *name);
int srec_write_data(FILE *file, uint32_t address, const uint8_t *bytes, uint32_t length);
int srec_write_end(FILE *file, uint32_t entry);
