// Operating-system thread awareness: what the loader and the symbol tables
// call. The thread views themselves come later; until then no image is taken
// for Linux and these only keep the detection state.
#pragma once

// Forgets what the last image was found to be (before a load, symbols clear).
void os_threads_reset();
// After a load: looks at the loaded image's symbols for an operating system.
void os_threads_detect(const char *image_file);
// After a symbol file was read: the same without resetting first.
void os_threads_probe(const char *image_file);
