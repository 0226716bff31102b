/*
 * Shared helpers for the test systems: finding a built target program, loading it through the
 * simulator's image loader after checking its ELF header, and starting runs through
 * run_and_report. Each loaded piece passes through write_chunk, which forwards it to the caller's
 * write function. write_chunk records a refusal in load_target, so load_elf can report it with its
 * own message rather than the loader's.
 */
#include "tests/common/test_image.h"

#include <cstdlib>
#include <cstring>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/run_loop.h"
#include "libloader/loader/elf.h"
#include "libloader/loader/image_file.h"
#include "libloader/loader/loader.h"

namespace test_common {
namespace {

struct load_target {
  image_write_fn write;
  bool outside;  // a piece fell outside the test system's memory
};

// Loader callback. Addresses above 32 bits cannot reach the test memory, so they count as outside,
// just like a refused write. The flag lets load_elf tell this case apart from the loader's other
// errors.
int write_chunk(uint64_t address, const uint8_t *bytes, uint32_t length, void *user) {
  auto *t = static_cast<load_target *>(user);
  if (address > UINT32_MAX || !t->write(static_cast<uint32_t>(address), bytes, length)) {
    t->outside = true;
    return LOADER_ERR_MEMORY_OP;
  }
  return 0;
}

}  // namespace

std::string target_path(const std::string &name) {
  const char *dir = std::getenv("ZIRO_TARGET_DIR");
  return std::string(dir ? dir : "target") + "/" + name + ".elf";
}

std::string load_elf(const std::string &path, image_write_fn write, uint32_t *entry) {
  {
    // Only a 32-bit big-endian SPARC ELF image: no other reader may write memory.
    image_file file;
    if (file.open(path.c_str()) != 0) return "cannot open " + path;
    elf_header h;
    // ident[4] is the ELF class (1 means 32-bit) and ident[5] is the data encoding. Both are
    // checked before the loader is given the path.
    if (elf_read_header(file, &h) != 0 || h.ident[4] != 1 || h.ident[5] != ELF_DATA_MSB)
      return "not a 32-bit big-endian ELF file";
    if (h.machine != ELF_MACHINE_SPARC) return "not a SPARC image";
  }
  auto ctx = loader_context_new();
  ctx->path = path;
  load_target target{write, false};
  ctx->user = &target;
  ctx->write = write_chunk;
  ctx->load_data = 1;
  const int rc = loader_load_file(ctx.get(), 0);
  // This is checked before rc, so a refused write is reported as outside RAM rather than as the
  // loader's generic memory-operation error.
  if (target.outside) return "segment outside RAM";
  if (rc != 0) return path + ": " + loader_error_text(ctx.get(), rc);
  // entry may be null. It is written only on success, so the caller's value survives every
  // refusal.
  if (entry) *entry = static_cast<uint32_t>(ctx->entry);
  return "";
}

void set_pc(int cpu, uint32_t address) {
  cpu_array()[cpu].pc = address;
  // SPARC runs from both PC and nPC. Setting nPC one instruction further makes the first step
  // sequential.
  cpu_array()[cpu].npc = address + 4;
}

int run_steps(uint64_t count) {
  // The three run helpers differ only in the run_duration they pass. The other run_and_report
  // arguments are the same null and zeros in all three.
  run_duration d{1, 0, count};
  return run_and_report(nullptr, d, 0, 0);
}

int run_cycles(uint64_t cycles) {
  run_duration d{2, TU_C, cycles};
  return run_and_report(nullptr, d, 0, 0);
}

int run_unbounded() {
  run_duration d{0, 0, 0};
  return run_and_report(nullptr, d, 0, 0);
}

}  // namespace test_common
