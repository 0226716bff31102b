/*
 * Implements the engine's target callbacks over a mock_target, which each callback reaches through
 * the user pointer. The callbacks give tests a bounded memory window, a register array, a set of
 * breakpoint addresses and a toy CPU that only advances pc and npc, with result codes the test can
 * set. They also log calls as text. receive and send stand in for the client connection. holds are
 * offsets in input where the client waits: receive stops at the first hold, and send of a packet
 * frame releases the holds the engine has read up to.
 */
#include "tests/gdb/mock_target.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Polling runs when the step count is a multiple of this, so the first step of a run already
// polls.
constexpr uint32_t poll_interval = 1024;

mock_target *self(void *user) { return static_cast<mock_target *>(user); }

// Subtracting the base before comparing avoids overflow in address + length. An address exactly at
// the window's end passes only with length 0.
bool in_memory(uint64_t address, uint32_t length) {
  return address >= mock_target::memory_base &&
         address - mock_target::memory_base <= mock_target::memory_size &&
         length <= mock_target::memory_size - (address - mock_target::memory_base);
}

// last_thread records which thread the engine asked for, even when the access fails.
int read_memory(void *user, int32_t thread, uint64_t address, uint8_t *buffer, uint32_t length) {
  mock_target *m = self(user);
  m->last_thread = thread;
  if (!in_memory(address, length)) return gdb_failed;
  memcpy(buffer, m->memory.data() + (address - mock_target::memory_base), length);
  return gdb_ok;
}

int write_memory(void *user, int32_t thread, uint64_t address, const uint8_t *bytes,
                 uint32_t length) {
  mock_target *m = self(user);
  m->last_thread = thread;
  if (!in_memory(address, length)) return gdb_failed;
  memcpy(m->memory.data() + (address - mock_target::memory_base), bytes, length);
  return gdb_ok;
}

// This has the same shape as in_memory: first may equal gdb_sparc_registers only when count is 0.
bool register_range(int first, int count) {
  return first >= 0 && count >= 0 && first <= gdb_sparc_registers &&
         count <= gdb_sparc_registers - first;
}

int read_registers(void *user, int32_t thread, int first, uint64_t *values, int count) {
  mock_target *m = self(user);
  m->last_thread = thread;
  if (!register_range(first, count)) return gdb_failed;
  std::copy(m->registers + first, m->registers + first + count, values);
  return gdb_ok;
}

int write_registers(void *user, int32_t thread, int first, const uint64_t *values, int count) {
  mock_target *m = self(user);
  m->last_thread = thread;
  if (!register_range(first, count)) return gdb_failed;
  std::copy(values, values + count, m->registers + first);
  return gdb_ok;
}

// gdb_no_address means resuming where the CPU stands; otherwise npc is set to address + 4.
void set_pc(mock_target *m, int64_t address) {
  if (address == gdb_no_address) return;
  m->registers[gdb_sparc_pc] = static_cast<uint64_t>(address);
  m->registers[gdb_sparc_pc + 1] = static_cast<uint64_t>(address) + 4;
}

// Moves pc to npc and npc on by 4, masked to 32 bits, so an npc of fffffffc wraps to 0. No
// instruction is decoded, so the toy CPU always walks straight ahead.
void toy_step(mock_target *m) {
  m->registers[gdb_sparc_pc] = m->registers[gdb_sparc_pc + 1];
  m->registers[gdb_sparc_pc + 1] = (m->registers[gdb_sparc_pc + 1] + 4) & 0xffffffffu;
}

// The text is formatted either way, but for gdb_no_address the caller gets "-1" instead.
std::string address_text(int64_t address) {
  char text[32];
  snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(address));
  return address == gdb_no_address ? "-1" : text;
}

// The call is logged before any result is checked. A set run_result fails the run without touching
// registers, and with the toy CPU off the run succeeds and changes nothing. The breakpoint check
// comes after each step, so a breakpoint at the starting pc does not stop the run. From pc
// 40000000 and npc 40000004, a breakpoint at 40000008 stops after two steps with signal 5. A poll
// that reports input gives signal 2, and using up toy_limit gives signal 15.
int cont(void *user, int64_t address) {
  mock_target *m = self(user);
  m->calls.push_back("cont " + address_text(address));
  if (m->run_result != gdb_ok) return m->run_result;
  if (!m->toy_cpu) return gdb_ok;
  set_pc(m, address);
  for (uint32_t n = 0; n < m->toy_limit; ++n) {
    toy_step(m);
    if (m->breakpoints.count(m->registers[gdb_sparc_pc])) {
      m->stop_signal = 5;
      if (m->hit_thread) m->current = m->hit_thread;
      return gdb_ok;
    }
    if (m->poll && n % poll_interval == 0 && m->poll()) {
      m->stop_signal = 2;
      return gdb_ok;
    }
  }
  m->stop_signal = 15;
  return gdb_ok;
}

// A single toy step is always reported as signal 5, with no breakpoint check.
int step(void *user, int64_t address) {
  mock_target *m = self(user);
  m->calls.push_back("step " + address_text(address));
  if (m->run_result != gdb_ok) return m->run_result;
  if (!m->toy_cpu) return gdb_ok;
  set_pc(m, address);
  toy_step(m);
  m->stop_signal = 5;
  return gdb_ok;
}

// The file name is kept even when load_result makes the load fail.
int load(void *user, const char *file) {
  mock_target *m = self(user);
  m->calls.push_back(std::string("load ") + file);
  m->loaded_file = file;
  return m->load_result;
}

// Registers and the stop signal are cleared only when the reset succeeds.
int reset(void *user) {
  mock_target *m = self(user);
  m->calls.push_back("reset");
  if (m->reset_result == gdb_ok) {
    std::fill(std::begin(m->registers), std::end(m->registers), 0);
    m->stop_signal = 0;
  }
  return m->reset_result;
}

int postload(void *user) {
  mock_target *m = self(user);
  m->calls.push_back("postload");
  return m->postload_result;
}

// Types 0 and 1 share one address set, so inserting a duplicate keeps one entry and removing an
// absent address does nothing. Higher types are logged and then refused.
int breakpoint(void *user, uint64_t address, int type, int remove, int kind) {
  mock_target *m = self(user);
  char text[96];
  snprintf(text, sizeof text, "%s %d %llx %d", remove ? "z" : "Z", type,
           static_cast<unsigned long long>(address), kind);
  m->calls.push_back(text);
  if (m->breakpoint_result != gdb_ok) return m->breakpoint_result;
  if (type > 1) return gdb_not_supported;
  if (remove)
    m->breakpoints.erase(address);
  else
    m->breakpoints.insert(address);
  return gdb_ok;
}

int exit_code(void *user, int32_t *value) {
  *value = self(user)->exit_value;
  return gdb_ok;
}

int stop_signal(void *user, int32_t *signal) {
  *signal = self(user)->stop_signal;
  return gdb_ok;
}

int watch_hit(void *user, int *kind, uint64_t *address) {
  mock_target *m = self(user);
  *kind = m->watch_kind;
  *address = m->watch_address;
  return gdb_ok;
}

// Returns 1 when thread support is off.
int no_threads(void *user) { return self(user)->threads ? 0 : 1; }

// cursor indexes thread_list. id is zeroed first, so a failure, which also marks the end of the
// list, leaves it 0.
int thread_next(void *user, int32_t *id, uint64_t *cursor) {
  mock_target *m = self(user);
  *id = 0;
  if (!m->threads || *cursor >= m->thread_list.size()) return gdb_failed;
  *id = m->thread_list[*cursor].id;
  ++*cursor;
  return gdb_ok;
}

// The id is written even when the result is failure for a current of 0 or below.
int current_thread(void *user, int32_t *id) {
  mock_target *m = self(user);
  *id = m->current;
  return m->current > 0 ? gdb_ok : gdb_failed;
}

const mock_thread *find_thread(const mock_target *m, int32_t id) {
  for (const mock_thread &t : m->thread_list)
    if (t.id == id) return &t;
  return nullptr;
}

int thread_info(void *user, int32_t id, gdb_thread_info *info) {
  const mock_thread *t = find_thread(self(user), id);
  if (!t) return gdb_failed;
  *info = t->info;
  return gdb_ok;
}

// An unknown id is logged but changes neither selected nor current.
int select_thread(void *user, int32_t id) {
  mock_target *m = self(user);
  m->calls.push_back("select " + std::to_string(id));
  if (!find_thread(m, id)) return gdb_failed;
  m->selected = id;
  m->current = id;
  return gdb_ok;
}

// Once input runs out, the connection reads as closed unless receive_result names another code. A
// hold at input_pos clips n to 0, so the call succeeds with no bytes, just as when the client has
// sent nothing yet. chunk caps each read, which makes the engine reassemble packets.
int receive(void *user, uint8_t *buffer, int size, int *count) {
  mock_target *m = self(user);
  *count = 0;
  if (m->input_pos >= m->input.size())
    return m->receive_result == gdb_ok ? gdb_closed : m->receive_result;
  size_t n = std::min(m->input.size() - m->input_pos, static_cast<size_t>(size));
  if (m->chunk) n = std::min(n, m->chunk);
  // The client waits for the engine: nothing has come yet.
  if (!m->holds.empty()) n = std::min(n, m->holds.front() - m->input_pos);
  memcpy(buffer, m->input.data() + m->input_pos, n);
  m->input_pos += n;
  *count = static_cast<int>(n);
  return gdb_ok;
}

// send_limit caps each call, so the engine has to loop over partial sends. Only a buffer starting
// with '$' releases holds, and only those at or before input_pos, so acknowledgements alone never
// let the client go on.
int send(void *user, const uint8_t *bytes, int length, int *sent) {
  mock_target *m = self(user);
  *sent = 0;
  if (m->send_result != gdb_ok) return m->send_result;
  int n = m->send_limit && length > m->send_limit ? m->send_limit : length;
  // A packet the client waited for lets it send on.
  if (n > 0 && bytes[0] == '$')
    while (!m->holds.empty() && m->holds.front() <= m->input_pos) m->holds.erase(m->holds.begin());
  m->output.append(reinterpret_cast<const char *>(bytes), static_cast<size_t>(n));
  *sent = n;
  return gdb_ok;
}

void interrupt(void *user, uint8_t) { ++self(user)->interrupts; }

void detach(void *user) { self(user)->detached = true; }

// Counts every call and reports an interruption once the count reaches stop_at. A stop_at of 0
// never interrupts.
int interrupted(void *user) {
  mock_target *m = self(user);
  ++m->interrupted_calls;
  return m->stop_at && m->interrupted_calls >= m->stop_at ? 1 : 0;
}

// poll runs once if set, as it would during a run. Output and result come from the test's
// settings.
int monitor(void *user, const char *command, const char **out) {
  mock_target *m = self(user);
  m->monitor_command = command;
  if (m->poll) m->poll();
  *out = m->monitor_out;
  return m->monitor_result;
}

}  // namespace

// snprintf truncates name and extra to their buffers and always terminates them.
void mock_target::add_thread(int32_t id, const char *name, int cpu, const char *extra) {
  mock_thread t{id, {}};
  t.info.cpu = cpu;
  snprintf(t.info.name, sizeof t.info.name, "%s", name);
  snprintf(t.info.extra, sizeof t.info.extra, "%s", extra);
  thread_list.push_back(t);
}

// Fills in every callback with this mock as user. Tests may then replace single entries, as the
// TCP server does with receive and send.
gdb_target_ops mock_ops(mock_target *mock) {
  gdb_target_ops ops{};
  ops.user = mock;
  ops.read_memory = read_memory;
  ops.write_memory = write_memory;
  ops.read_registers = read_registers;
  ops.write_registers = write_registers;
  ops.cont = cont;
  ops.step = step;
  ops.load = load;
  ops.reset = reset;
  ops.postload = postload;
  ops.breakpoint = breakpoint;
  ops.exit_code = exit_code;
  ops.stop_signal = stop_signal;
  ops.watch_hit = watch_hit;
  ops.no_threads = no_threads;
  ops.thread_next = thread_next;
  ops.current_thread = current_thread;
  ops.thread_info = thread_info;
  ops.select_thread = select_thread;
  ops.receive = receive;
  ops.send = send;
  ops.interrupt = interrupt;
  ops.detach = detach;
  ops.monitor = monitor;
  ops.interrupted = interrupted;
  return ops;
}

// The checksum is the byte sum modulo 256 as two lowercase hex digits. For "T00", 54 + 30 + 30
// gives b4, hence "$T00#b4". The payload is framed as given, so escaping is up to the caller.
std::string gdb_frame(const std::string &payload) {
  unsigned sum = 0;
  for (unsigned char c : payload) sum += c;
  char tail[4];
  snprintf(tail, sizeof tail, "#%02x", sum & 0xff);
  return "$" + payload + tail;
}
