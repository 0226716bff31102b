// The stop reply after a step or a continue, and the run that precedes it.
#include "libloader/gdb/gdb_protocol.h"

namespace {

constexpr int32_t signal_int = 2;
constexpr int32_t signal_trap = 5;
constexpr int32_t signal_exited = 15;

struct watch_prefix {
  int kind;
  const char *text;
};
constexpr watch_prefix watch_prefixes[] = {
    {gdb_watch_write, "watch"}, {gdb_watch_read, "rwatch"}, {gdb_watch_access, "awatch"}};

}  // namespace

// A stop names the thread that took it, as the target reports it; never the thread
// the client last chose to read registers of. The client takes the named thread as
// the one the register packets act on from now on, so the engine selects it too.
void gdb_append_stop_thread(gdb_engine *gdb, int32_t id) {
  void *user = gdb->ops.user;
  gdb->stop_thread = 0;
  if (!gdb_threads_on(gdb)) return;
  if (id == 0 || gdb->ops.select_thread(user, id) != gdb_ok) {
    if (gdb->ops.current_thread(user, &id) != gdb_ok) return;
    if (gdb->ops.select_thread(user, id) != gdb_ok) return;
  }
  gdb_reply_appendf(gdb, "thread:%08x;", static_cast<uint32_t>(id));
  gdb->thread = id;
  gdb->thread_selected = 1;
  gdb->stop_thread = id;
}

namespace {

void append_watch(gdb_engine *gdb) {
  int kind = gdb_watch_none;
  uint64_t address = 0;
  if (gdb->ops.watch_hit(gdb->ops.user, &kind, &address) != gdb_ok) return;
  for (const watch_prefix &w : watch_prefixes)
    if (w.kind == kind)
      gdb_reply_appendf(gdb, "%s:%llx;", w.text, static_cast<unsigned long long>(address));
}

void append_registers(gdb_engine *gdb) {
  uint64_t values[gdb_sparc_registers] = {};
  int count = gdb->reg_count < gdb_sparc_registers ? gdb->reg_count : gdb_sparc_registers;
  if (gdb->ops.read_registers(gdb->ops.user, 0, 0, values, count) != gdb_ok) return;
  // The integer registers and the control registers; the FPU's are left to g.
  for (int n = 0; n < count; ++n) {
    if (n >= 32 && n < 64) continue;
    gdb_reply_appendf(gdb, "%02x:", n);
    gdb_reply_append_register(gdb, values[n]);
    gdb_reply_appendf(gdb, ";");
  }
}

}  // namespace

void gdb_take_last_signal(gdb_engine *gdb) {
  int32_t signal = 0;
  gdb->ops.stop_signal(gdb->ops.user, &signal);
  gdb->last_signal = signal;
  if (gdb->interrupted) {
    gdb->last_signal = signal_int;
    gdb->interrupted = 0;
  }
}

void gdb_send_stop_reply(gdb_engine *gdb) {
  gdb_reply_clear(gdb);
  gdb_take_last_signal(gdb);
  if (gdb->killed) {
    gdb_replyf(gdb, "W00");
    return;
  }
  if (gdb->last_signal == signal_exited && !gdb->extended) {
    int32_t code = 0;
    if (gdb->ops.exit_code && gdb->ops.exit_code(gdb->ops.user, &code) != gdb_ok) code = 0;
    gdb_replyf(gdb, "W%02x", static_cast<unsigned>(code) & 0xff);
    return;
  }
  gdb_replyf(gdb, "T%02x", static_cast<unsigned>(gdb->last_signal) & 0xff);
  gdb_append_stop_thread(gdb, 0);
  if (gdb->last_signal == signal_trap) append_watch(gdb);
  append_registers(gdb);
}

void gdb_run(gdb_engine *gdb, bool step, int64_t address, int refused) {
  void *user = gdb->ops.user;
  // The run is for the thread named by Hc; else a step steps the thread the register
  // packets act on, and a continue is for the thread of the last stop, the one the
  // client follows. The target selects it, so that an interrupt names it again.
  int32_t runs = gdb->stop_thread;
  if (gdb->continue_selected)
    runs = gdb->continue_thread;
  else if (step && gdb->thread_selected)
    runs = gdb->thread;
  if (runs > 0 && gdb_threads_on(gdb)) gdb->ops.select_thread(user, runs);
  int rc = step ? gdb->ops.step(user, address) : gdb->ops.cont(user, address);
  if (rc == gdb_refused)
    gdb_reply_error(gdb, refused);
  else
    gdb_send_stop_reply(gdb);
}
