// The GNU debugger's remote serial protocol over an abstract byte stream.
// The engine frames, acknowledges and decodes packets and carries them out
// through a table of target operations; it knows nothing of sockets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

constexpr int gdb_max_packet_size = 0x4000;
constexpr int gdb_receive_chunk = 1500;
constexpr int gdb_sparc_registers = 72;
constexpr int gdb_sparc_pc = 68;
constexpr int64_t gdb_no_address = -1;  // continue or step where the target stopped

// Results of the engine and of the target operations.
enum gdb_code : int {
  gdb_ok = 0,
  gdb_failed = 1,
  gdb_closed = 2,         // receive: the peer closed
  gdb_no_room = 8,        // breakpoint: no room; receive: packet too long
  gdb_refused = 10,       // continue, step
  gdb_not_supported = 11  // breakpoint
};

// Kinds of the watch-hit operation.
enum gdb_watch_kind : int {
  gdb_watch_none = 0,
  gdb_watch_write = 2,
  gdb_watch_read = 3,
  gdb_watch_access = 4
};

struct gdb_target_config {
  uint32_t no_ack_allowed;  // 1 lets the client switch acknowledgements off
  uint32_t architecture;    // 0 SPARC
  int32_t reg_width;        // register width in bytes, 4 or 8
};
extern const gdb_target_config gdb_target_sparc_config;

struct gdb_thread_info {
  int32_t cpu;  // -1 when the thread is on no processor
  char name[16];
  char extra[256];
};

// What the engine calls on the target. Every operation but exit_code must be
// present. Results are 0 for success unless said otherwise; thread ids are 32-bit.
struct gdb_target_ops {
  void *user;
  int (*read_memory)(void *user, int32_t thread, uint64_t address, uint8_t *buffer,
                     uint32_t length);
  int (*write_memory)(void *user, int32_t thread, uint64_t address, const uint8_t *bytes,
                      uint32_t length);
  int (*read_registers)(void *user, int32_t thread, int first, uint64_t *values, int count);
  int (*write_registers)(void *user, int32_t thread, int first, const uint64_t *values, int count);
  // Both return when the target stops; gdb_refused when they will not run.
  int (*cont)(void *user, int64_t address);
  int (*step)(void *user, int64_t address);
  int (*load)(void *user, const char *file);
  int (*reset)(void *user);
  int (*postload)(void *user);
  // gdb_ok, gdb_failed (refused), gdb_no_room or gdb_not_supported.
  int (*breakpoint)(void *user, uint64_t address, int type, int remove, int kind);
  int (*exit_code)(void *user, int32_t *value);  // may be null
  int (*stop_signal)(void *user, int32_t *signal);
  int (*watch_hit)(void *user, int *kind, uint64_t *address);
  int (*no_threads)(void *user);  // non-zero when thread support is off
  // Delivers the next id and advances the cursor; a cursor of 0 restarts the list.
  int (*thread_next)(void *user, int32_t *id, uint64_t *cursor);
  int (*current_thread)(void *user, int32_t *id);
  int (*thread_info)(void *user, int32_t id, gdb_thread_info *info);
  int (*select_thread)(void *user, int32_t id);
  // gdb_closed when the peer closed; a count of 0 counts as closed too.
  int (*receive)(void *user, uint8_t *buffer, int size, int *count);
  int (*send)(void *user, const uint8_t *bytes, int length, int *sent);
  void (*interrupt)(void *user, uint8_t byte);  // the client sent 0x03
  void (*detach)(void *user);
  // The out text stays owned by the target; null when there is none.
  int (*monitor)(void *user, const char *command, const char **out);
  // Long work (a checksum over a large range) asks it now and then: non-zero when
  // the user or the client asked to stop. May be null: nothing stops the work.
  int (*interrupted)(void *user);
};

// One debugger connection.
struct gdb_engine {
  gdb_target_ops ops;
  gdb_target_config config;

  uint32_t extended;
  uint32_t no_ack;
  uint32_t killed;
  int32_t last_signal;
  int32_t interrupted;    // an interrupt byte arrived while a packet was carried out
  uint32_t carrying_out;  // a packet is being carried out: a break byte now stops its work
  // The client's next packet stopped the work of the packet being carried out: the client
  // no longer waits for that one's reply, which is not sent, nor is the rest of its output.
  uint32_t superseded;
  int32_t thread;
  uint32_t thread_selected;
  // The thread the last stop reply named: the one the client follows, which a run
  // stopped by an interrupt names again.
  int32_t stop_thread;
  // The thread that steps and continues (Hc), when one was named.
  int32_t continue_thread;
  uint32_t continue_selected;
  uint64_t thread_cursor;

  // '$', payload, '#', two checksum digits and room for a terminator.
  char reply_frame[1 + gdb_max_packet_size + 3 + 1];
  int32_t reply_length;
  int32_t max_packet;

  int32_t reg_count;  // g and G
  int32_t reg_limit;  // p and P
  int32_t reg_width;
  int32_t reg_swap;
  int32_t pc_reg;
  const char *target_xml;
  uint32_t target_xml_length;

  char payload[gdb_max_packet_size + 1];
  int32_t payload_length;
  int32_t payload_capacity;

  uint8_t rx[gdb_receive_chunk];
  int32_t rx_pos;
  int32_t rx_count;
};

// Null when memory is short or a required operation is missing.
gdb_engine *gdb_engine_new(const gdb_target_ops *ops, const gdb_target_config *config);
void gdb_engine_free(gdb_engine **holder);

struct gdb_engine_deleter {
  void operator()(gdb_engine *gdb) const { gdb_engine_free(&gdb); }
};
using gdb_engine_ptr = std::unique_ptr<gdb_engine, gdb_engine_deleter>;

// 0 to go on, else the code that ends the session.
int gdb_engine_process_packet(gdb_engine *gdb);
// The same in its three steps, for a caller that acts between them: receive the next
// packet (0, or the code that ends the session); carry it out (true when its reply is
// to be sent, else the code is the result); send the reply.
int gdb_engine_receive(gdb_engine *gdb);
bool gdb_engine_carry_out(gdb_engine *gdb, int *code);
int gdb_engine_send_reply(gdb_engine *gdb);
int gdb_engine_reset_target(gdb_engine *gdb);
int gdb_engine_postload(gdb_engine *gdb);
void gdb_engine_reset_state(gdb_engine *gdb);
// What the client sent while a packet is carried out, as gdb_engine_take_break finds it.
enum gdb_input : int {
  gdb_input_none = 0,
  gdb_input_break = 1,   // a break byte: it stops the packet's work
  gdb_input_packet = 2,  // the next packet: it may end long work (gdb_engine_supersede)
};
// Looks at what the client sent up to its next packet: among the bytes not read yet and,
// when the caller knows that input is waiting, those one read delivers. A break byte
// (0x03) is taken, remembered for the packet's stop reply and the interrupt operation is
// called; a break byte between packets stops nothing and is dropped. A packet stays for
// the receiver, and nothing behind it is read: gdb_input_packet as long as it waits.
int gdb_engine_take_break(gdb_engine *gdb, bool input_waiting);
// The client's next packet stops the work of the packet being carried out, which the caller
// ends as for a break: its reply and the rest of its output are not sent. Work that ends
// by itself, with a packet waiting behind it, is answered in full. Nothing between packets.
void gdb_engine_supersede(gdb_engine *gdb);

// Sends text as console-output packets; length 0 means up to the terminator.
size_t gdb_console_output(gdb_engine *gdb, const char *text, size_t length);
// The bytes of text one console-output packet holds.
size_t gdb_console_packet_chars(const gdb_engine *gdb);

// The reply being built; all stop at the maximum packet size.
void gdb_replyf(gdb_engine *gdb, const char *format, ...) __attribute__((format(printf, 2, 3)));
void gdb_reply_appendf(gdb_engine *gdb, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void gdb_reply_append_hex(gdb_engine *gdb, const char *text);
void gdb_reply_append_hex_bytes(gdb_engine *gdb, const uint8_t *bytes, size_t length);
inline const char *gdb_reply_text(const gdb_engine *gdb) { return gdb->reply_frame + 1; }
