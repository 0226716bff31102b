// Packets of run control: status, continue, step, detach, kill and restart.
#include "libloader/gdb/gdb_hex.h"
#include "libloader/gdb/gdb_protocol.h"

namespace {

struct run_errors {
  bool step;
  int bad_address;
  int refused;
};
constexpr run_errors continue_errors = {false, 2, 3};
constexpr run_errors step_errors = {true, 25, 26};
constexpr int err_signal = 1;
constexpr int err_detach_process = 4;

// "c [addr]", "C sig[;addr]", and the same for s and S.
gdb_outcome run_packet(gdb_engine *gdb, std::string_view packet, const run_errors &errors) {
  gdb_scan scan(packet);
  scan.skip(1);
  if (packet[0] == 'C' || packet[0] == 'S') {
    uint64_t signal = 0;
    if (!scan.hex_u64(&signal) || !(scan.at_end() || scan.peek() == ';')) {
      gdb_reply_error(gdb, err_signal);
      return gdb_reply_ready;
    }
    // Only the signal the target stopped with can be passed on.
    if (gdb->last_signal < 0 || signal != static_cast<uint64_t>(gdb->last_signal))
      return gdb_reply_ready;
    scan.take(';');
  }
  int64_t address = gdb_no_address;
  if (!scan.at_end()) {
    uint64_t value = 0;
    if (!scan.hex_u64(&value) || !scan.at_end()) {
      gdb_reply_error(gdb, errors.bad_address);
      return gdb_reply_ready;
    }
    address = static_cast<int64_t>(value);
  }
  if (!errors.step) {
    gdb->thread = 0;
    gdb->thread_selected = 0;
  }
  gdb_run(gdb, errors.step, address, errors.refused);
  return gdb_reply_ready;
}

}  // namespace

gdb_outcome gdb_packet_extended(gdb_engine *gdb, std::string_view) {
  gdb->extended = 1;
  gdb_replyf(gdb, "OK");
  return gdb_reply_ready;
}

gdb_outcome gdb_packet_status(gdb_engine *gdb, std::string_view) {
  gdb_take_last_signal(gdb);
  if (gdb->killed) {
    gdb_replyf(gdb, "W00");
    return gdb_reply_ready;
  }
  gdb_replyf(gdb, "T%02x", static_cast<unsigned>(gdb->last_signal) & 0xff);
  // The thread of the last stop, or the current one before any: a client that has
  // just connected learns which thread it stands on.
  gdb_append_stop_thread(gdb, gdb->stop_thread);
  return gdb_reply_ready;
}

gdb_outcome gdb_packet_continue(gdb_engine *gdb, std::string_view packet) {
  return run_packet(gdb, packet, continue_errors);
}

gdb_outcome gdb_packet_step(gdb_engine *gdb, std::string_view packet) {
  return run_packet(gdb, packet, step_errors);
}

gdb_outcome gdb_packet_detach(gdb_engine *gdb, std::string_view packet) {
  if (packet.size() > 1 && packet[1] == ';') {
    gdb_reply_error(gdb, err_detach_process);  // there are no processes to choose from
    return gdb_reply_ready;
  }
  gdb->ops.detach(gdb->ops.user);
  gdb_replyf(gdb, "OK");
  return gdb_reply_ready;
}

gdb_outcome gdb_packet_kill(gdb_engine *gdb, std::string_view) {
  gdb->killed = 1;
  return gdb_without_reply(gdb_ok);
}

gdb_outcome gdb_packet_restart(gdb_engine *gdb, std::string_view) {
  int rc = gdb_engine_reset_target(gdb);
  if (rc == gdb_ok) rc = gdb_engine_postload(gdb);
  return gdb_without_reply(rc);
}
