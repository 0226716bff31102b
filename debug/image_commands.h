// The image loader as the commands and the debugger link use it: the
// loader's output route and its hooks into the simulated system, loads that
// set the start address, and memory as hexadecimal text.
#pragma once
#include <cstdint>

// Points the loader's printing at the output routes and its writes, cache
// flushes and symbol hand-over at the simulated system. Start-up calls it
// before the first load.
void image_load_connect();

// Loads the whole image (not only its symbols); on success its entry point
// becomes the global start address. 0, or the loader's error code.
int image_load_and_set_entry(const char *path);
// Sets the global start address and marks it set.
void entry_point_set(uint32_t address);

// count bytes of physical memory as lower-case hexadecimal pairs into text
// (2 * count + 1 characters); 1 with an empty text when fewer could be read.
int memory_read_hex(uint32_t address, char *text, uint32_t count);
// The reverse: 1 before writing anything when the text holds anything but
// hexadecimal digits, or when fewer bytes were written.
int memory_write_hex(uint32_t address, const char *text, uint32_t count);
