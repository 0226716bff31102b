// Raw binary reader, and the whole reader order the loader runs on any file.
#include "libloader/loader/bin.h"
#include "tests/loader/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  {
    image_file file(data, size);
    auto ctx = fuzz::context(file, 16, 1);
    (void)binary_load_buffer(ctx.get(), fuzz::RAM_BASE, data, size);
  }
  for (int load_data : {1, 0}) {
    image_file file(data, size);
    auto ctx = fuzz::context(file, 32, load_data);
    if (loader_load_image(ctx.get(), file, fuzz::RAM_BASE) == 0 && ctx->format == image_format::elf)
      fuzz::check_symbols(*ctx);
  }
  return 0;
}
