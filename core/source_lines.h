// Source file and line of an address, through the toolchain's addr2line.
#pragma once
#include <cstddef>
#include <cstdint>

// The source display settings of "-set" (and the older "set"): c, i and l.
struct source_display_settings {
  int32_t print_lines;      // c: print the source line itself
  int32_t indent;           // i: blanks before source text, "#" when 0
  int32_t print_locations;  // l: print "file:line" when it changes
};
extern source_display_settings source_display;

// "file:line" of the address in the loaded image into text (size bytes with the
// NUL); 0 found, non-zero when there is none (text is then "").
int source_line_lookup(uint32_t address, char *text, size_t size);
// Prints the line that "file:line" names, indented by the i setting.
void print_source_line(const char *location);

// The source directory list ("-sourcebase"), searched for source files in the order given.
// source_dir_add prints "Error: Failed to allocate memory\n" when the list cannot grow.
void source_dir_add(const char *directory);
int source_dir_count();
// Empties the list (the older command's "sourcebase clean").
void source_dir_clear();
const char *source_dir_at(int index);
