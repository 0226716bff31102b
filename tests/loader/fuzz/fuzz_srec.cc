// S-record reader on arbitrary text: in small and whole chunks; a failure always leaves a message.
#include <cstring>

#include "libloader/loader/srec.h"
#include "tests/loader/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  for (int32_t chunk : {16, LOADER_DEFAULT_CHUNK}) {
    image_file file(data, size);
    auto ctx = fuzz::context(file, chunk, 1);
    const int rc = srec_load(ctx.get());
    if (rc == LOADER_ERR_PARSE || rc == LOADER_ERR_FORMAT) {
      const char *text = loader_error_text(ctx.get(), rc);
      if (std::strlen(text) >= sizeof ctx->error_buf) __builtin_trap();
    }
  }
  return 0;
}
