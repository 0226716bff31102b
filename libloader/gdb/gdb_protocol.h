// Engine internals shared by the framing and the packet handlers.
#pragma once
#include <string_view>

#include "libloader/gdb/gdb_engine.h"

int gdb_receive_packet(gdb_engine *gdb);
int gdb_send_packet(gdb_engine *gdb);
// Last signal := the target's, or SIGINT when an interrupt byte came meanwhile.
void gdb_take_last_signal(gdb_engine *gdb);
// Replaces the reply with the stop reply of a step or a continue.
void gdb_send_stop_reply(gdb_engine *gdb);
// Appends "thread:ID;" for the thread `id`, or the target's current one for 0 or a
// thread that is gone, and selects it for the register packets (threads on only).
void gdb_append_stop_thread(gdb_engine *gdb, int32_t id);

// What the engine does once a handler has run.
struct gdb_outcome {
  bool send;
  int code;  // returned when nothing is sent
};
constexpr gdb_outcome gdb_reply_ready{true, 0};
constexpr gdb_outcome gdb_without_reply(int code) { return {false, code}; }

// A handler sees the whole payload, its first character included.
using gdb_packet_fn = gdb_outcome (*)(gdb_engine *gdb, std::string_view packet);

gdb_outcome gdb_packet_extended(gdb_engine *gdb, std::string_view packet);
gdb_outcome gdb_packet_status(gdb_engine *gdb, std::string_view packet);
gdb_outcome gdb_packet_continue(gdb_engine *gdb, std::string_view packet);
gdb_outcome gdb_packet_step(gdb_engine *gdb, std::string_view packet);
gdb_outcome gdb_packet_detach(gdb_engine *gdb, std::string_view packet);
gdb_outcome gdb_packet_kill(gdb_engine *gdb, std::string_view packet);
gdb_outcome gdb_packet_restart(gdb_engine *gdb, std::string_view packet);
gdb_outcome gdb_packet_read_registers(gdb_engine *gdb, std::string_view packet);
gdb_outcome gdb_packet_write_registers(gdb_engine *gdb, std::string_view packet);
gdb_outcome gdb_packet_read_register(gdb_engine *gdb, std::string_view packet);
gdb_outcome gdb_packet_write_register(gdb_engine *gdb, std::string_view packet);
gdb_outcome gdb_packet_read_memory(gdb_engine *gdb, std::string_view packet);
gdb_outcome gdb_packet_write_memory_hex(gdb_engine *gdb, std::string_view packet);
gdb_outcome gdb_packet_write_memory_binary(gdb_engine *gdb, std::string_view packet);
gdb_outcome gdb_packet_breakpoint(gdb_engine *gdb, std::string_view packet);
gdb_outcome gdb_packet_set_thread(gdb_engine *gdb, std::string_view packet);
gdb_outcome gdb_packet_thread_alive(gdb_engine *gdb, std::string_view packet);
gdb_outcome gdb_packet_query(gdb_engine *gdb, std::string_view packet);
gdb_outcome gdb_packet_set(gdb_engine *gdb, std::string_view packet);
gdb_outcome gdb_packet_verbose(gdb_engine *gdb, std::string_view packet);

gdb_outcome gdb_query_crc(gdb_engine *gdb, std::string_view packet);

gdb_outcome gdb_query_current_thread(gdb_engine *gdb, std::string_view packet);
gdb_outcome gdb_query_thread_list(gdb_engine *gdb, std::string_view packet);
gdb_outcome gdb_query_thread_extra(gdb_engine *gdb, std::string_view packet);

// Runs the target: for a continue or a step, with an address or gdb_no_address.
// Refusal gives the error reply `refused`, else the stop reply.
void gdb_run(gdb_engine *gdb, bool step, int64_t address, int refused);

// The thread memory and register packets act on; false for thread -1.
bool gdb_packet_thread(gdb_engine *gdb, int32_t *thread);
bool gdb_threads_on(gdb_engine *gdb);

// The fixed error replies "E01" to "E46".
void gdb_reply_error(gdb_engine *gdb, int code);
// The error reply of a refused packet, ready to send.
gdb_outcome gdb_refuse(gdb_engine *gdb, int code);
void gdb_reply_clear(gdb_engine *gdb);
void gdb_reply_append_bytes(gdb_engine *gdb, const char *bytes, size_t length);
// A register value in target order, as wide as the target's registers.
void gdb_reply_append_register(gdb_engine *gdb, uint64_t value);
// Swaps a value between host and wire order when the target asks for it.
uint64_t gdb_register_order(const gdb_engine *gdb, uint64_t value);
