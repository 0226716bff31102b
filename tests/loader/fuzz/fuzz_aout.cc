// a.out reader on arbitrary bytes.
#include "libloader/loader/aout.h"
#include "tests/loader/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Each input is run with 16-byte chunks and with the default chunk, and the result is ignored.
  for (int32_t chunk : {16, LOADER_DEFAULT_CHUNK}) {
    image_file file(data, size);
    auto ctx = fuzz::context(file, chunk, 1);
    (void)aout_load(ctx.get());
  }
  return 0;
}
