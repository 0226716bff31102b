// Operating-system thread awareness: what start-up and the load commands call
// after an image or a symbol file has been read, and the thread listings of
// the older "thread" command word.
#pragma once

void os_threads_detect(const char *image_file);
void os_threads_probe(const char *image_file);

// The listings; id -1 means the current thread. 0, or -1 when there is
// nothing to show.
int os_threads_print_info();
int os_threads_print_registers(int id);
int os_threads_print_backtrace(int id);
int os_threads_print_task(int id);
