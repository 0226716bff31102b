// Thread packets: Hg selects, T asks whether a thread lives, and the thread queries.
#include <cstdio>
#include <cstring>

#include "libloader/gdb/gdb_hex.h"
#include "libloader/gdb/gdb_protocol.h"

namespace {

enum : int { err_select = 9, err_no_threads = 10, err_alive_off = 28, err_alive_unknown = 29 };

// Room that one more "%08x," needs in the thread list reply.
constexpr int thread_entry_room = 9;

// The target's texts are bounded here, whatever it left in them.
void terminate(gdb_thread_info *info) {
  info->name[sizeof info->name - 1] = '\0';
  info->extra[sizeof info->extra - 1] = '\0';
}

// "Hc id": the thread that the next step or continue runs; 0 and -1 leave it to the
// target. It is selected when the run begins, so that it never changes what the
// memory and register packets read meanwhile.
gdb_outcome set_continue_thread(gdb_engine *gdb, int32_t id) {
  if (id == 0 || id == -1) {
    gdb->continue_thread = 0;
    gdb->continue_selected = 0;
  } else {
    if (!gdb_threads_on(gdb)) return gdb_refuse(gdb, err_no_threads);
    gdb_thread_info info{};
    if (gdb->ops.thread_info(gdb->ops.user, id, &info) != gdb_ok)
      return gdb_refuse(gdb, err_select);
    gdb->continue_thread = id;
    gdb->continue_selected = 1;
  }
  gdb_replyf(gdb, "OK");
  return gdb_reply_ready;
}

}  // namespace

gdb_outcome gdb_packet_set_thread(gdb_engine *gdb, std::string_view packet) {
  if (packet.size() < 2 || (packet[1] != 'g' && packet[1] != 'c')) return gdb_reply_ready;
  gdb_scan scan(packet);
  scan.skip(2);
  int32_t id = 0;
  if (!scan.thread_id(&id) || !scan.at_end()) return gdb_refuse(gdb, err_select);
  if (packet[1] == 'c') return set_continue_thread(gdb, id);
  if (id == 0) {
    gdb->thread = 0;
    gdb->thread_selected = 0;
  } else {
    if (!gdb_threads_on(gdb)) return gdb_refuse(gdb, err_no_threads);
    if (gdb->ops.select_thread(gdb->ops.user, id) != gdb_ok) return gdb_refuse(gdb, err_select);
    gdb->thread = id;
    gdb->thread_selected = 1;
  }
  gdb_replyf(gdb, "OK");
  return gdb_reply_ready;
}

gdb_outcome gdb_packet_thread_alive(gdb_engine *gdb, std::string_view packet) {
  if (!gdb_threads_on(gdb)) return gdb_refuse(gdb, err_alive_off);
  gdb_scan scan(packet);
  scan.skip(1);
  int32_t id = 0;
  if (!scan.thread_id(&id) || !scan.at_end()) return gdb_refuse(gdb, err_alive_unknown);
  if (id != -1 && id != 0) {
    gdb_thread_info info{};
    if (gdb->ops.thread_info(gdb->ops.user, id, &info) != gdb_ok)
      return gdb_refuse(gdb, err_alive_unknown);
  }
  gdb_replyf(gdb, "OK");
  return gdb_reply_ready;
}

gdb_outcome gdb_query_current_thread(gdb_engine *gdb, std::string_view) {
  if (!gdb_threads_on(gdb)) return gdb_reply_ready;
  int32_t id = 0;
  if (gdb->ops.current_thread(gdb->ops.user, &id) != gdb_ok) id = 0;
  gdb_replyf(gdb, "QC%08x", static_cast<uint32_t>(id));
  return gdb_reply_ready;
}

// qfThreadInfo restarts the list, qsThreadInfo goes on with it.
gdb_outcome gdb_query_thread_list(gdb_engine *gdb, std::string_view packet) {
  if (packet[1] == 'f' && gdb_threads_on(gdb)) gdb->thread_cursor = 0;
  int32_t id = 0;
  if (gdb->ops.thread_next(gdb->ops.user, &id, &gdb->thread_cursor) != gdb_ok) {
    gdb_replyf(gdb, "l");
    return gdb_reply_ready;
  }
  gdb_replyf(gdb, "m%08x,", static_cast<uint32_t>(id));
  while (gdb->reply_length + thread_entry_room < gdb->max_packet &&
         gdb->ops.thread_next(gdb->ops.user, &id, &gdb->thread_cursor) == gdb_ok)
    gdb_reply_appendf(gdb, "%08x,", static_cast<uint32_t>(id));
  if (gdb_reply_text(gdb)[gdb->reply_length - 1] == ',')
    gdb->reply_frame[gdb->reply_length--] = '\0';
  return gdb_reply_ready;
}

// "qThreadExtraInfo,id": name, processor and state as hex text.
gdb_outcome gdb_query_thread_extra(gdb_engine *gdb, std::string_view packet) {
  gdb_scan scan(packet);
  scan.take("qThreadExtraInfo,");
  int32_t id = 0;
  if (!scan.thread_id(&id) || !scan.at_end() || !gdb_threads_on(gdb)) return gdb_reply_ready;
  gdb_thread_info info{};
  if (gdb->ops.thread_info(gdb->ops.user, id, &info) != gdb_ok) return gdb_reply_ready;
  terminate(&info);
  char text[sizeof info.name + sizeof info.extra + 64] = "";
  size_t used = 0;
  auto add = [&](const char *format, auto... args) {
    if (used >= sizeof text) return;
    int n = snprintf(text + used, sizeof text - used, format, args...);
    if (n > 0) used += static_cast<size_t>(n);
  };
  if (info.name[0]) add("Name: %s, ", info.name);
  if (info.cpu >= 0) add("Cpu: %u, ", static_cast<unsigned>(info.cpu));
  if (info.extra[0]) add("State: %s, ", info.extra);
  size_t length = strlen(text);
  if (length >= 2) text[length - 2] = '\0';
  gdb_reply_append_hex(gdb, text);
  return gdb_reply_ready;
}
