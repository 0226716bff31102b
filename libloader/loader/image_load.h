// The simulator's front end to the loader: loads an image into simulated
// memory and hands its symbols to the symbol tables.
#pragma once
#include <cstdint>

#include "libloader/loader/loader.h"

// What the front end needs from the rest of the simulator, filled in at start-up
// by the system model and the symbol tables. Any entry may be null.
struct image_load_host {
  // Buffer write on the system bus with the loader's access kind; returns the bytes written.
  uint32_t (*bus_write)(uint32_t address, const uint8_t *bytes, uint32_t length);
  // Invalidates the instruction and data caches of every configured processor.
  void (*caches_flush)();
  // Drops every processor's function table, stops profiling and resets the thread state.
  void (*symbols_clear)();
  // Builds every processor's function table from a freshly loaded symbol table.
  void (*symbols_loaded)(const symbol_table *table);
  // The path of an image that loaded (source lines are looked up in it).
  void (*image_loaded)(const char *path);
};

void image_load_set_host(const image_load_host *host);

int image_load(const char *path, int symbols_only, uint32_t *entry, int raw_binary,
               uint64_t address);
int image_load_file(const char *path, int symbols_only, uint32_t *entry);
int image_load_binary(const char *path, uint64_t address);

int image_load_write_cb(uint64_t address, const uint8_t *bytes, uint32_t length, void *user);
int image_load_flush_cb(void *user);
void image_load_progress_cb(void *user, image_format format, const char *section, uint64_t address,
                            uint64_t done, uint64_t total, int error);

// The context of the last load, successful or not; null before the first or after
// loader_current_free.
loader_context *loader_current();
void loader_current_free();
// The file name of the last image that loaded; null when none has.
const char *image_last_name();
