// RTEMS threads, read from the operating system's own tables in simulated
// memory: the version, the objects information records of the three thread
// tables, the thread control blocks with their saved contexts, the thread
// table, the saved registers and backtraces of threads that are not running.
#pragma once
#include <cstddef>
#include <cstdint>

#include "debug/os_threads.h"

// Version codes; "-rtems 48-edisoft" is RTEMS_VERSION_48_EDISOFT
// (debug/os_thread_settings.h).
constexpr int RTEMS_VERSION_46 = 46;
constexpr int RTEMS_VERSION_48 = 48;
constexpr int RTEMS_VERSION_410 = 410;

// The thread tables, in the order they are listed.
constexpr const char *RTEMS_INTERNAL_THREADS = "_Thread_Internal_information";
constexpr const char *RTEMS_CLASSIC_TASKS = "_RTEMS_tasks_Information";
constexpr const char *RTEMS_POSIX_THREADS = "_POSIX_Threads_Information";

// An objects information record as the target holds it.
struct rtems_objects_info {
  uint32_t api;          // valid 1 to 3
  uint32_t local_table;  // address of the table of object pointers
  uint32_t maximum;      // highest object index
};

// Where the thread table's type column changes: the positions of the last
// internal thread, of the last classic task and of the last thread.
struct rtems_list_marks {
  int32_t last_internal = 0;
  int32_t last_classic = 0;
  int32_t last = 0;
};

// The version found in the image (46, 48 or 410) and whether the image is
// built for multiprocessing ("_MPCI_Initialization").
int rtems_version();
// The "-rtems" value, else rtems_version().
int rtems_version_get();
// 1 when the image has the multiprocessing symbol.
int rtems_mp();
// The record's address when its API is 1 to 3, else -1 (also for an absent
// symbol or a record that cannot be read).
int64_t rtems_objects_info_read(const char *symbol, rtems_objects_info *out, int version);
// The executing thread's id, -1 when it cannot be read.
int32_t rtems_executing_id();
// 0 while processor 0 is inside the thread switch.
int rtems_threads_readable();
// The threads of the three tables, at most maximum of them in all; the count,
// or -1 when a table cannot be read.
int rtems_thread_list(os_thread_entry *array, int maximum, rtems_list_marks *marks = nullptr);
// The thread table; -1 when no thread can be shown.
int rtems_print_threads();
// 1 when a thread with the id is in one of the tables (its entry in *out when
// out is set), 0 when not, -1 when a table cannot be read.
int rtems_thread_find(int32_t id, os_thread_entry *out);
// The backtrace of a thread (-1: the executing one).
void rtems_print_backtrace(int id);
// Registers 0-71 in the debugger numbering from the saved context; all 0 for a
// thread that never ran or is in no table. 0, or -1 when a table cannot be read.
int rtems_thread_registers(int id, uint32_t out[72]);
// "ready", the name of the lowest state bit set, or "".
const char *rtems_state_name(const os_thread_entry *entry);
// "0x%08x %s + 0x%x" (program counter, function, distance) cut to fit the
// buffer; only the address when no function holds it.
void format_pc_symbol(char *buffer, size_t size, uint32_t pc, const char *name, uint32_t offset);
