// libFuzzer target: any byte stream from the client, fed to an engine over the mock
// target, must neither crash nor touch memory out of bounds.
#include <cstddef>
#include <cstdint>

#include "libloader/gdb/gdb_engine.h"
#include "tests/gdb/mock_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  mock_target mock;
  mock.input.assign(reinterpret_cast<const char *>(data), size);
  // The first byte also picks how the stream is cut into reads and whether threads exist.
  if (size > 0) {
    mock.chunk = data[0] & 7;
    mock.threads = data[0] & 8;
    mock.send_limit = data[0] & 0x30;
  }
  mock.current = 1;
  mock.add_thread(1, "cpu0", 0, "SUPER");
  mock.add_thread(2, "task", -1, "Wsem");
  mock.toy_limit = 64;
  mock.monitor_out = "monitor";
  mock.registers[gdb_sparc_pc] = 0x40000000;
  mock.registers[gdb_sparc_pc + 1] = 0x40000004;
  gdb_target_ops ops = mock_ops(&mock);
  gdb_engine_ptr gdb(gdb_engine_new(&ops, &gdb_target_sparc_config));
  if (!gdb) return 0;
  for (int n = 0; n < 10000; ++n)
    if (gdb_engine_process_packet(gdb.get()) != 0) break;
  return 0;
}
