// Operating-system thread awareness: what start-up, the load commands and the
// symbol tables call before and after an image or a symbol file is read, and
// the thread listings of the older "thread" command word.
#pragma once

void os_threads_detect(const char *image_file);
void os_threads_probe(const char *image_file);
// Forgets what the last image was found to be (before a load, symbols clear).
void os_threads_reset();

// The listings; id -1 means the current thread. 0, or -1 when there is
// nothing to show.
int os_threads_print_info();
int os_threads_print_registers(int id);
int os_threads_print_backtrace(int id);
int os_threads_print_task(int id);
