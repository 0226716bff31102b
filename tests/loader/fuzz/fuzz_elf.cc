// ELF reader on arbitrary bytes: with and without loading data, in small and whole chunks.
#include "libloader/loader/elf.h"
#include "tests/loader/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  for (int load_data : {1, 0}) {
    image_file file(data, size);
    auto ctx = fuzz::context(file, load_data ? 64 : LOADER_DEFAULT_CHUNK, load_data);
    if (elf_load(ctx.get()) == 0)
      fuzz::check_symbols(*ctx);
    else if (ctx->symbols.count != 0)
      __builtin_trap();
    (void)loader_error_text(ctx.get(), -11);
  }
  return 0;
}
