// Operating-system thread awareness: which operating system the loaded program
// runs (none, RTEMS, Linux or bare metal), its threads as the debugger link
// shows them (thread list, current thread, a thread's processor, registers and
// state text) and the listings of the older "thread" command word. The kind is
// worked out again on every call, so it follows the program as it runs.
#pragma once
#include <cstdint>

struct cpu_state;

// Which operating system's threads are shown.
enum os_thread_kind : int {
  OS_THREADS_NONE = 0,
  OS_THREADS_RTEMS = 1,
  OS_THREADS_LINUX = 4,  // Linux with known structure offsets (never reached)
  OS_THREADS_LINUX_NO_DEBUG = 6,
  OS_THREADS_BARE_METAL = 7,
};

constexpr int OS_THREADS_MAX = 256;  // entries of a thread list
constexpr int OS_THREAD_REGISTERS = 72;

// One thread of a thread list.
struct os_thread_entry {
  char name[16];
  int32_t id;
  int32_t position;  // 1-based for RTEMS, the processor number for bare metal
  int32_t priority;
  int32_t ticks;
  int32_t cpu_seconds;
  int32_t cpu_nanoseconds;
  uint32_t state;
  uint32_t wait_id;
  uint32_t entry;
  uint32_t pc;
  int32_t cpu;  // -1: not running on a processor
  uint32_t tcb;
};

// Linux detection after a load (the layout record is reset first), after a
// symbol file, and its reset before a load or when the symbols are cleared.
void os_threads_detect(const char *image_file);
void os_threads_probe(const char *image_file);
void os_threads_reset();

// The listings of the "thread" word; id -1 means the current thread. 0, or -1
// when there is nothing to show.
int os_threads_print_info();
int os_threads_print_registers(int id);
int os_threads_print_backtrace(int id);
int os_threads_print_task(int id);

// The kind that applies now.
int os_threads_kind();
// Id of the current thread, -1 when there is none.
int os_threads_current(int flag);
// Fills at most maximum entries; the count, or -1.
int os_threads_list(os_thread_entry *array, int maximum);
const os_thread_entry *thread_list_find(const os_thread_entry *array, int count, int id);
// The processor that runs the thread, or null.
cpu_state *os_threads_cpu(int id);
// The thread's registers 0-71 in the debugger numbering; 0, or -1.
int os_threads_registers(int id, uint32_t out[72]);
// The state text shown to the debugger.
const char *os_threads_extra_text(const os_thread_entry *entry);
