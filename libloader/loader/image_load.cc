/*
 * Drives one load for the simulator. It expands a leading ~, clears the symbols loaded before,
 * builds a fresh loader context with this file's write, flush and progress callbacks, and runs the
 * loader. The callbacks route chunk writes to the host's bus_write and flushes to caches_flush,
 * and they print only finished or failed sections. The context stays in current after the call,
 * whether the load succeeded or not. A successful load also records the expanded name and passes
 * the symbols and the path to the host.
 */
#include "libloader/loader/image_load.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Stays null until image_load_set_host is called; while it is null, writes fail and the other
// hooks are skipped.
const image_load_host *host = nullptr;
// Each image_load call replaces this, freeing the previous context.
std::unique_ptr<loader_context> current;
std::string last_name;
bool have_last_name = false;

// "~" or "~/..." names a file under the home directory.
std::string expand_leading_home(const char *path) {
  // Only a bare ~ or ~/ is expanded, and ~user or an unset or empty HOME leaves the path
  // unchanged. For example, ~/a.elf with HOME=/h gives /h/a.elf.
  if (path[0] == '~' && (path[1] == '\0' || path[1] == '/')) {
    const char *home = std::getenv("HOME");
    if (home && *home) return std::string(home) + (path + 1);
  }
  return path;
}

}  // namespace

void image_load_set_host(const image_load_host *h) { host = h; }

loader_context *loader_current() { return current.get(); }

void loader_current_free() { current.reset(); }

const char *image_last_name() { return have_last_name ? last_name.c_str() : nullptr; }

int image_load_write_cb(uint64_t address, const uint8_t *bytes, uint32_t length, void *) {
  if (!host || !host->bus_write) return LOADER_ERR_MEMORY_OP;
  // Physical addresses are 32 bits: a 64-bit image placed above them is outside memory.
  if (address > UINT32_MAX || length > (uint64_t(1) << 32) - address) return LOADER_ERR_MEMORY_OP;
  const uint32_t written = host->bus_write(static_cast<uint32_t>(address), bytes, length);
  return written < length ? LOADER_ERR_MEMORY_OP : 0;
}

int image_load_flush_cb(void *) {
  if (host && host->caches_flush) host->caches_flush();
  return 0;
}

void image_load_progress_cb(void *, image_format, const char *section, uint64_t address,
                            uint64_t done, uint64_t total, int error) {
  // Prints only the final report of a section, or a failure; reports made per chunk are ignored.
  if (done != total && error == 0) return;
  // Section names come from the file: no control characters reach the console.
  char name[256];
  size_t n = 0;
  // Names are cut at 255 bytes, and bytes that do not print are shown as dots.
  for (; section[n] && n < sizeof name - 1; n++)
    name[n] = std::isprint(static_cast<unsigned char>(section[n])) ? section[n] : '.';
  name[n] = '\0';
  loader_printf("section: %s, addr: 0x%llx, size: %llu bytes\n", name,
                static_cast<unsigned long long>(address), static_cast<unsigned long long>(total));
  if (error != 0) {
    loader_printf("Load aborted\n");
    if (error == LOADER_ERR_MEMORY_OP) loader_printf("Load address outside physical memory\n");
  }
}

int image_load(const char *path, int symbols_only, uint32_t *entry, int raw_binary,
               uint64_t address) {
  if (entry) *entry = 0;
  const std::string expanded = expand_leading_home(path);

  // A load always starts without symbols, also when it fails.
  if (host && host->symbols_clear) host->symbols_clear();
  current = loader_context_new();
  loader_context *ctx = current.get();
  ctx->path = expanded;
  ctx->load_data = !symbols_only;
  ctx->force_binary = raw_binary;
  // Symbols are not read for raw binaries.
  ctx->want_symbols = !raw_binary;
  ctx->chunk_size = LOADER_DEFAULT_CHUNK;
  ctx->write = image_load_write_cb;
  ctx->flush = image_load_flush_cb;
  ctx->progress = image_load_progress_cb;
  ctx->progress_user = nullptr;
  ctx->user = nullptr;

  int rc = loader_load_file(ctx, address);
  if (rc != 0) {
    loader_printf("Could not load %sfile %s: %s\n", symbols_only ? "symbols from " : "",
                  expanded.c_str(), loader_error_text(ctx, rc));
    return rc;
  }
  if (ctx->symbols.count > 0) {
    loader_printf("read %i symbols\n\n", ctx->symbols.count);
    if (host && host->symbols_loaded) host->symbols_loaded(&ctx->symbols);
  }
  // An entry of 0 leaves *entry at the 0 set above. Wider entries keep only their low 32 bits.
  if (entry && ctx->entry != 0) *entry = static_cast<uint32_t>(ctx->entry);
  last_name = expanded;
  have_last_name = true;
  if (host && host->image_loaded) host->image_loaded(expanded.c_str());
  return 0;
}

int image_load_file(const char *path, int symbols_only, uint32_t *entry) {
  return image_load(path, symbols_only, entry, 0, 0);
}

int image_load_binary(const char *path, uint64_t address) {
  return image_load(path, 0, nullptr, 1, address);
}
