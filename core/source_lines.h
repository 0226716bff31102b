// Source file and line of an address, through the SPARC toolchain's addr2line
// run on the loaded image, and the source text of such a line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The source display settings of "-set" (and the older "set"): c, i and l.
struct source_display_settings {
  int32_t print_lines;      // c: print the source line itself
  int32_t indent;           // i: blanks before source text, "#" when 0
  int32_t print_locations;  // l: print "file:line" when it changes
};
extern source_display_settings source_display;

// The tools asked, in this order; the first that answers is used.
extern const char *const addr2line_tool_names[];

// The image file whose lines are looked up (the last loaded image); null or ""
// forgets it. Every call drops the answers kept so far.
void source_image_set(const char *path);
const char *source_image_name();

// "file:line" of the address in the loaded image into text; 0 found, non-zero
// when there is none (text is then ""). Answers are kept per address.
int source_line_lookup(uint32_t address, std::string *text);
// Runs the tool (no shell) and reads its first answer line; 0 or non-zero.
int addr2line_query(uint32_t address, std::string *text);
// The executable of that name on the search path; false when there is none.
bool tool_path_search(const char *name, std::string *path);

// The source file of a location's path: the path itself, else in each source
// folder the path and the path's part after its last "../" less its first
// folder. Null when none opens; *name is the one that opened.
FILE *source_file_open(const std::string &path, std::string *name);
// Prints the line that "file:line" names, indented by the i setting.
void print_source_line(const std::string &location);
// 1 when text differs from *last (which then becomes text), printing it
// indented when print is set; 0 when unchanged.
int source_location_changed(const std::string &text, std::string *last, int print);
// The i setting's blanks, or "#" when it is 0.
void source_indent();

// The source directory list ("-sourcebase"), searched for source files in the order given.
// source_dir_add prints "Error: Failed to allocate memory\n" when the list cannot grow.
void source_dir_add(const char *directory);
int source_dir_count();
// Empties the list (the older command's "sourcebase clean").
void source_dir_clear();
const char *source_dir_at(int index);
