// A target for the protocol engine: memory and registers in arrays, a byte stream
// in strings, and a toy processor that runs from PC to NPC until a breakpoint.
#pragma once
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "libloader/gdb/gdb_engine.h"

struct mock_thread {
  int32_t id;
  gdb_thread_info info;
};

struct mock_target {
  static constexpr uint64_t memory_base = 0x40000000;
  static constexpr uint32_t memory_size = 0x10000;

  std::vector<uint8_t> memory = std::vector<uint8_t>(memory_size);
  uint64_t registers[gdb_sparc_registers] = {};

  // The client's bytes, handed out at most `chunk` at a time (0: all at once).
  std::string input;
  size_t input_pos = 0;
  size_t chunk = 0;
  // Positions in input, in order, where the client waits for the engine's next packet
  // before it sends on, as a client acknowledges a reply once it has read it. The engine
  // gets nothing past one until it has sent a packet after reading up to it.
  std::vector<size_t> holds;
  int receive_result = gdb_ok;  // once the input is used up: closed
  std::string output;
  int send_result = gdb_ok;
  int send_limit = 0;  // bytes per send, 0: all

  int32_t stop_signal = 0;
  int32_t exit_value = 0;
  int run_result = gdb_ok;
  bool toy_cpu = true;
  uint32_t toy_limit = 100000;  // instructions before the toy program exits
  // Asked now and then during a toy run (true stops it with SIGINT), and once during a
  // monitor command.
  std::function<bool()> poll;
  int breakpoint_result = gdb_ok;
  std::set<uint64_t> breakpoints;
  int watch_kind = gdb_watch_none;
  uint64_t watch_address = 0;

  bool threads = false;
  std::vector<mock_thread> thread_list;
  // As in the simulator, the selected thread becomes the current one; a breakpoint
  // stop makes the thread that hit it current (hit_thread, 0: the current one).
  int32_t current = 0;
  int32_t selected = 0;
  int32_t hit_thread = 0;

  int load_result = gdb_ok;
  int reset_result = gdb_ok;
  int postload_result = gdb_ok;
  int monitor_result = gdb_ok;
  const char *monitor_out = nullptr;
  std::string loaded_file;
  std::string monitor_command;

  bool detached = false;
  int interrupts = 0;
  // Long work asks whether to stop; from the call numbered stop_at on (0: never) it is told so.
  int interrupted_calls = 0;
  int stop_at = 0;
  int32_t last_thread = 0;         // of the last memory or register operation
  std::vector<std::string> calls;  // run, breakpoint, load, reset and thread operations

  void add_thread(int32_t id, const char *name, int cpu, const char *extra);
};

// The operations table over a mock; receive and send use the strings.
gdb_target_ops mock_ops(mock_target *mock);
// The frame of a payload with its checksum: "$payload#cs".
std::string gdb_frame(const std::string &payload);
