// The engine object, its life cycle and the dispatch of packets by their first character.
#include "libloader/gdb/gdb_engine.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "libloader/gdb/gdb_protocol.h"
#include "libloader/gdb/gdb_target_xml.h"

// No-acknowledgement mode allowed, architecture 0 (SPARC) and 4-byte registers.
const gdb_target_config gdb_target_sparc_config = {1, 0, 4};

namespace {

// The next program counter is the register right after the program counter: 68 + 1 = 69.
constexpr int sparc_npc = gdb_sparc_pc + 1;

// Every operation is required except exit_code and interrupted, which are not checked here.
bool ops_complete(const gdb_target_ops &ops) {
  return ops.read_memory && ops.write_memory && ops.read_registers && ops.write_registers &&
         ops.cont && ops.step && ops.load && ops.reset && ops.postload && ops.breakpoint &&
         ops.stop_signal && ops.watch_hit && ops.no_threads && ops.thread_next &&
         ops.current_thread && ops.thread_info && ops.select_thread && ops.receive && ops.send &&
         ops.interrupt && ops.detach && ops.monitor;
}

// Unlike assert, this check stays active whatever NDEBUG is set to.
[[noreturn]] void assertion_failed(const char *expression, const char *file, int line) {
  fprintf(stderr, "%s:%d: Assertion `%s' failed.\n", file, line, expression);
  abort();
}
#define GDB_ASSERT(expr) ((expr) ? (void)0 : assertion_failed(#expr, __FILE__, __LINE__))

using dispatch_table = std::array<gdb_packet_fn, 128>;

// A 128-entry table indexed by the packet's first character. Unset entries stay null and get an
// empty reply, as do bytes at 128 or above.
constexpr dispatch_table make_dispatch() {
  dispatch_table t{};
  t['!'] = gdb_packet_extended;
  t['?'] = gdb_packet_status;
  t['c'] = gdb_packet_continue;
  t['C'] = gdb_packet_continue;
  t['s'] = gdb_packet_step;
  t['S'] = gdb_packet_step;
  t['D'] = gdb_packet_detach;
  t['g'] = gdb_packet_read_registers;
  t['G'] = gdb_packet_write_registers;
  t['H'] = gdb_packet_set_thread;
  t['k'] = gdb_packet_kill;
  t['m'] = gdb_packet_read_memory;
  t['M'] = gdb_packet_write_memory_hex;
  t['p'] = gdb_packet_read_register;
  t['P'] = gdb_packet_write_register;
  t['q'] = gdb_packet_query;
  t['Q'] = gdb_packet_set;
  t['R'] = gdb_packet_restart;
  t['T'] = gdb_packet_thread_alive;
  t['v'] = gdb_packet_verbose;
  t['X'] = gdb_packet_write_memory_binary;
  t['Z'] = gdb_packet_breakpoint;
  t['z'] = gdb_packet_breakpoint;
  return t;
}
constexpr dispatch_table dispatch = make_dispatch();

}  // namespace

gdb_engine *gdb_engine_new(const gdb_target_ops *ops, const gdb_target_config *config) {
  // A missing operation is caught here before anything is allocated.
  if (!ops || !config || !ops_complete(*ops)) return nullptr;
  gdb_engine *gdb = new (std::nothrow) gdb_engine();
  if (!gdb) return nullptr;
  gdb->ops = *ops;
  gdb->config = *config;
  // Starts at the full size; qSupported may lower max_packet but never payload_capacity.
  gdb->max_packet = gdb_max_packet_size;
  gdb->payload_capacity = gdb_max_packet_size;
  gdb->reg_width = config->reg_width;
  // A reg_width other than 4 or 8 aborts the process here, after allocation.
  GDB_ASSERT(gdb->reg_width == 4 || gdb->reg_width == 8);
  gdb->reg_count = gdb_sparc_registers;
  gdb->reg_limit = gdb_sparc_registers;
  gdb->pc_reg = gdb_sparc_pc;
  gdb->reg_swap = 0;
  gdb->target_xml = gdb_sparc_target_xml.data();
  gdb->target_xml_length = static_cast<uint32_t>(gdb_sparc_target_xml.size());
  return gdb;
}

// The holder is nulled so the caller keeps no dangling pointer. A null holder is ignored, and
// deleting a null engine does nothing.
void gdb_engine_free(gdb_engine **holder) {
  if (!holder) return;
  delete *holder;
  *holder = nullptr;
}

// Clears the per-session flags, the reply and the receive buffer. The operations, configuration,
// max_packet and thread_cursor are left as they are.
void gdb_engine_reset_state(gdb_engine *gdb) {
  gdb->extended = 0;
  gdb->no_ack = 0;
  gdb->killed = 0;
  gdb->last_signal = 0;
  gdb->interrupted = 0;
  gdb->thread = 0;
  gdb->thread_selected = 0;
  gdb->stop_thread = 0;
  gdb->continue_thread = 0;
  gdb->continue_selected = 0;
  gdb_reply_clear(gdb);
  gdb->rx_pos = 0;
  gdb->rx_count = 0;
}

// The pc and npc are saved, the target is reset, and both are written back, so the program resumes
// where it stood. The first failing call ends the chain and its code is returned, possibly after
// the reset has already happened.
int gdb_engine_reset_target(gdb_engine *gdb) {
  gdb->thread = 0;
  gdb->thread_selected = 0;
  gdb->stop_thread = 0;
  gdb->continue_thread = 0;
  gdb->continue_selected = 0;
  gdb->killed = 0;
  uint64_t pc = 0;
  uint64_t npc = 0;
  void *user = gdb->ops.user;
  int rc = gdb->ops.read_registers(user, 0, gdb->pc_reg, &pc, 1);
  if (rc == gdb_ok) rc = gdb->ops.read_registers(user, 0, sparc_npc, &npc, 1);
  if (rc == gdb_ok) rc = gdb->ops.reset(user);
  if (rc == gdb_ok) rc = gdb->ops.write_registers(user, 0, gdb->pc_reg, &pc, 1);
  if (rc == gdb_ok) rc = gdb->ops.write_registers(user, 0, sparc_npc, &npc, 1);
  return rc;
}

int gdb_engine_postload(gdb_engine *gdb) { return gdb->ops.postload(gdb->ops.user); }

int gdb_engine_receive(gdb_engine *gdb) {
  // Clearing here means a handler that builds nothing sends an empty reply.
  gdb_reply_clear(gdb);
  return gdb_receive_packet(gdb);
}

bool gdb_engine_carry_out(gdb_engine *gdb, int *code) {
  *code = gdb_ok;
  std::string_view packet(gdb->payload, static_cast<size_t>(gdb->payload_length));
  // An empty packet maps to index 0, which has no handler.
  unsigned first = packet.empty() ? 0 : static_cast<unsigned char>(packet[0]);
  gdb_packet_fn handler = first < dispatch.size() ? dispatch[first] : nullptr;
  // Unknown packets send the cleared, empty reply, with code gdb_ok.
  if (!handler) return true;
  // While set, a break byte stops the handler's work. The superseded flag is cleared first so an
  // earlier packet's state cannot cancel this one.
  gdb->carrying_out = 1;
  gdb->superseded = 0;
  gdb_outcome outcome = handler(gdb, packet);
  gdb->carrying_out = 0;
  // A break byte ends the work it came during; a stop reply has taken it already.
  gdb->interrupted = 0;
  *code = outcome.code;
  // The client has gone on to its next packet: a reply now would be taken for that one's.
  if (gdb->superseded) {
    gdb->superseded = 0;
    gdb_reply_clear(gdb);
    return false;
  }
  // False for handlers such as 'k' and 'R', which end without a reply; *code then carries their
  // result.
  return outcome.send;
}

int gdb_engine_send_reply(gdb_engine *gdb) { return gdb_send_packet(gdb); }

int gdb_engine_process_packet(gdb_engine *gdb) {
  int rc = gdb_engine_receive(gdb);
  if (rc != gdb_ok) return rc;
  // When nothing is to be sent, the code from carrying out the packet ends or continues the
  // session.
  if (!gdb_engine_carry_out(gdb, &rc)) return rc;
  return gdb_engine_send_reply(gdb);
}

// The target reports thread support as off by returning nonzero.
bool gdb_threads_on(gdb_engine *gdb) { return gdb->ops.no_threads(gdb->ops.user) == 0; }

bool gdb_packet_thread(gdb_engine *gdb, int32_t *thread) {
  *thread = gdb->thread_selected && gdb_threads_on(gdb) ? gdb->thread : 0;
  return *thread != -1;
}
