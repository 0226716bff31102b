// The v packets: vCont, vKill, vRun and vStopped.
#include <string>

#include "libloader/gdb/gdb_hex.h"
#include "libloader/gdb/gdb_protocol.h"

namespace {

enum : int {
  err_cont_signal = 30,
  err_cont_syntax = 31,
  err_cont_refused = 32,
  err_step_refused = 33,
  err_cont_action = 34,
  err_run_memory = 35,
  err_run_load = 36,
  err_run_reset = 37,
  err_run_postload = 38
};

// "vCont;c", "vCont;s", "vCont;C sig", "vCont;S sig"; no thread-specific actions.
gdb_outcome vcont(gdb_engine *gdb, std::string_view packet) {
  // Only one action is read. "vCont;c:1" fails the end check below with err_cont_syntax, because
  // thread-specific actions are not taken.
  gdb_scan scan(packet);
  scan.take("vCont;");
  int action = scan.peek();
  if (action != 'c' && action != 's' && action != 'C' && action != 'S')
    return gdb_refuse(gdb, err_cont_action);
  scan.skip(1);
  if (action == 'C' || action == 'S') {
    uint64_t signal = 0;
    if (!scan.hex_u64(&signal) || !(scan.at_end() || scan.peek() == ';'))
      return gdb_refuse(gdb, err_cont_signal);
    // A signal other than the one the target stopped with gets an empty reply, and nothing runs.
    if (gdb->last_signal < 0 || signal != static_cast<uint64_t>(gdb->last_signal))
      return gdb_reply_ready;
    scan.take(';');
  }
  if (!scan.at_end()) return gdb_refuse(gdb, err_cont_syntax);
  bool step = action == 's' || action == 'S';
  // Runs from where the target stopped. The refusal code tells a refused step from a refused
  // continue.
  gdb_run(gdb, step, gdb_no_address, step ? err_step_refused : err_cont_refused);
  return gdb_reply_ready;
}

// Unlike 'k', which sends no reply, vKill answers "OK".
gdb_outcome vkill(gdb_engine *gdb, std::string_view) {
  gdb->killed = 1;
  gdb_replyf(gdb, "OK");
  return gdb_reply_ready;
}

// "vRun;file[;args]": load the hex-named file when one is given, then reset.
gdb_outcome vrun(gdb_engine *gdb, std::string_view packet) {
  gdb_scan scan(packet);
  scan.take("vRun");
  scan.take(';');
  // Only the text up to the next ';' is the file name; any arguments after it are ignored.
  std::string_view hex = scan.rest().substr(0, scan.rest().find(';'));
  if (!hex.empty()) {
    // An odd count cannot decode, so it is refused as a failed load.
    if (hex.size() % 2) return gdb_refuse(gdb, err_run_load);
    std::string file;
    try {
      file.resize(hex.size() / 2);
    } catch (const std::bad_alloc &) {
      return gdb_refuse(gdb, err_run_memory);
    }
    // A NUL inside the name would load some other file than the one named.
    if (!gdb_hex_decode(hex, reinterpret_cast<uint8_t *>(file.data()), file.size()) ||
        file.find('\0') != std::string::npos)
      return gdb_refuse(gdb, err_run_load);
    while (!file.empty() && file.back() == ' ') file.pop_back();
    // Trailing spaces are trimmed first, so a name of spaces alone loads nothing and only the
    // reset below happens.
    if (!file.empty() && gdb->ops.load(gdb->ops.user, file.c_str()) != gdb_ok)
      return gdb_refuse(gdb, err_run_load);
  }
  // A run always resets and post-loads, whether or not a file was loaded, and then reports the
  // stop as a stop reply.
  if (gdb_engine_reset_target(gdb) != gdb_ok) return gdb_refuse(gdb, err_run_reset);
  if (gdb_engine_postload(gdb) != gdb_ok) return gdb_refuse(gdb, err_run_postload);
  gdb_send_stop_reply(gdb);
  return gdb_reply_ready;
}

gdb_outcome vstopped(gdb_engine *gdb, std::string_view) {
  gdb_send_stop_reply(gdb);
  return gdb_reply_ready;
}

// Advertises only c and s, the actions vcont accepts; C and S are handled too.
gdb_outcome vcont_actions(gdb_engine *gdb, std::string_view) {
  gdb_replyf(gdb, "vCont;c;s");
  return gdb_reply_ready;
}

struct verbose_entry {
  std::string_view name;
  gdb_packet_fn handler;
};

// These are prefix matches. No name here is a prefix of another, so the order does not change
// which entry matches. Unknown v packets get an empty reply.
constexpr verbose_entry verbose_packets[] = {
    {"vCont?", vcont_actions}, {"vCont;", vcont}, {"vKill", vkill}, {"vRun", vrun},
    {"vStopped", vstopped},
};

}  // namespace

gdb_outcome gdb_packet_verbose(gdb_engine *gdb, std::string_view packet) {
  for (const verbose_entry &v : verbose_packets)
    if (packet.substr(0, v.name.size()) == v.name) return v.handler(gdb, packet);
  return gdb_reply_ready;
}
