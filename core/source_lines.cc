/*
 * Turns program addresses into source locations by running the first working addr2line tool found
 * on the search path over the current image, caching each answer, failures included, per address.
 * print_source_line then splits a "file:line" location, opens the file directly or under each
 * added source directory, and prints that line after the configured indent. Setting a new image
 * clears the cache; the directory list and display settings are shared by every lookup.
 */
#include "core/source_lines.h"

#include <map>
#include <new>
#include <vector>

#include "core/numutil.h"
#include "core/output.h"
#include "platform/host_files.h"
#include "platform/host_process.h"

// An indent of 0 prints a single '#' instead of spaces before source lines.
source_display_settings source_display = {0, 0, 0};

// Tried in this order; the null entry ends the list.
const char *const addr2line_tool_names[] = {
    "addr2line",
    "sparc-elf-addr2line",
    "sparc-vandrel-elf-addr2line",
    "sparc-rtems-addr2line",
    "sparc-linux-addr2line",
    "sparc64-linux-gnu-addr2line",
    nullptr,
};

namespace {

std::vector<std::string> source_dirs;
std::string image_name;

// Answers per address of the current image; an empty text is a lookup that failed.
std::map<uint32_t, std::string> answers;

// A temporary file that is removed on every path.
struct temp_file {
  FILE *stream = nullptr;
  std::string name;
  // Closes before unlinking, and runs on each return from run_tool, so no temporary file outlives
  // a lookup.
  ~temp_file() {
    if (stream) std::fclose(stream);
    if (!name.empty()) host_file_unlink(name.c_str());
  }
};

// The whole first line of a stream, without its trailing line breaks.
bool read_first_line(FILE *stream, std::string *line) {
  line->clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(stream)) != EOF) {
    any = true;
    if (c == '\n') break;
    line->push_back(static_cast<char>(c));
  }
  while (!line->empty() && (line->back() == '\r' || line->back() == '\n')) line->pop_back();
  return any;
}

// Newer tools add " (discriminator N)" after the line number; the location is file:line.
void drop_discriminator(std::string *text) {
  const size_t at = text->find(" (discriminator ");
  // Only cut when the text also ends in ')': "a.c:7 (discriminator 2)" becomes "a.c:7".
  if (at != std::string::npos && !text->empty() && text->back() == ')') text->erase(at);
}

// One tool run: 0 with the answer, non-zero when the tool could not answer.
int run_tool(const std::string &tool, uint32_t address, std::string *text) {
  temp_file out;
  out.stream = host_temp_file_open(host_temp_dir(4096), "ziro-addr2line-", &out.name);
  if (!out.stream) return 1;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", address);
  const int status = host_run_to_file(tool, {tool, "-e", image_name, hex}, out.name);
  // A non-zero exit status of the tool is passed on as the result.
  if (status != 0) return status;
  std::rewind(out.stream);
  if (!read_first_line(out.stream, text)) return 1;
  // "??" is the tool's way of saying it knows no line there.
  if (text->compare(0, 2, "??") == 0) return 1;
  drop_discriminator(text);
  return 0;
}

// A readable regular file: the name comes from the image's debug information, and a named
// pipe or a device there must not hang or flood a listing.
FILE *open_file(const std::string &path) {
  FILE *f = nullptr;
  uint64_t size = 0;
  return host_file_open_regular(path.c_str(), &f, &size) == 0 ? f : nullptr;
}

// The part of a path after its last "../" (or "..\"), less its first folder; "" when
// the path has no such part.
std::string alternative_name(const std::string &path) {
  size_t found = std::string::npos;
  for (size_t i = 0; i + 2 < path.size(); ++i)
    if (path[i] == '.' && path[i + 1] == '.' && (path[i + 2] == '/' || path[i + 2] == '\\'))
      found = i;
  if (found == std::string::npos || found + 3 >= path.size()) return std::string();
  // "../../src/lib/a.c" has its last "../" at 3, leaving "src/lib/a.c" and then "lib/a.c"; a rest
  // with no further separator stays whole.
  std::string rest = path.substr(found + 3);
  const size_t sep = rest.find_first_of("/\\");
  if (sep != std::string::npos) rest.erase(0, sep + 1);
  return rest;
}

std::string joined(const std::string &dir, const std::string &name) {
  // An empty directory adds no prefix.
  return dir.empty() ? name : dir + "/" + name;
}

}  // namespace

void source_image_set(const char *path) {
  image_name = path ? path : "";
  // Cached answers belong to the old image and are dropped.
  answers.clear();
}

const char *source_image_name() { return image_name.c_str(); }

bool tool_path_search(const char *name, std::string *path) {
  std::string found = host_find_in_path(name);
  if (found.empty()) return false;
  if (path) *path = found;
  return true;
}

int addr2line_query(uint32_t address, std::string *text) {
  text->clear();
  int rc = 1;
  // Tools missing from the search path are skipped; the first that answers wins. Otherwise the
  // last tool's failure code is returned, or 1 when none was found.
  for (const char *const *name = addr2line_tool_names; *name; ++name) {
    std::string tool;
    if (!tool_path_search(*name, &tool)) continue;
    rc = run_tool(tool, address, text);
    if (rc == 0) return 0;
    text->clear();
  }
  return rc;
}

int source_line_lookup(uint32_t address, std::string *text) {
  text->clear();
  if (image_name.empty()) return 1;
  auto known = answers.find(address);
  if (known == answers.end()) {
    std::string answer;
    // Failures are cached as empty text, so an address no tool can resolve runs the tools only
    // once per image.
    if (addr2line_query(address, &answer) != 0) answer.clear();
    known = answers.emplace(address, answer).first;
  }
  if (known->second.empty()) return 1;
  *text = known->second;
  return 0;
}

FILE *source_file_open(const std::string &path, std::string *name) {
  const std::string alternative = alternative_name(path);
  // The path as given is tried first, then, for each source directory in order, the path and then
  // its alternative name under that directory.
  if (FILE *f = open_file(path)) {
    if (name) *name = path;
    return f;
  }
  for (const std::string &dir : source_dirs) {
    std::string candidate = joined(dir, path);
    FILE *f = open_file(candidate);
    if (!f && !alternative.empty()) {
      candidate = joined(dir, alternative);
      f = open_file(candidate);
    }
    if (f) {
      if (name) *name = candidate;
      return f;
    }
  }
  return nullptr;
}

void source_indent() {
  if (source_display.indent == 0) {
    sim_puts("#");
    return;
  }
  for (int32_t k = 0; k < source_display.indent; ++k) sim_puts(" ");
}

void print_source_line(const std::string &location) {
  // The last ':' splits the location, so a path like "C:/x/a.c:12" keeps its drive colon.
  const size_t colon = location.rfind(':');
  const std::string file = colon == std::string::npos ? location : location.substr(0, colon);
  const std::string number =
      colon == std::string::npos ? std::string() : location.substr(colon + 1);
  uint32_t line_number = 0;
  if (parse_u32_strict(number.c_str(), &line_number) != 0) {
    sim_printf("%s not a valid integer\n", number.c_str());
    return;
  }
  FILE *f = source_file_open(file, nullptr);
  if (!f) return;
  std::string line;
  bool read = false;
  // Reads whole lines up to the wanted one; a file shorter than that prints nothing.
  for (uint32_t n = 0; n < line_number; ++n) {
    line.clear();
    int c;
    read = false;
    while ((c = std::fgetc(f)) != EOF) {
      read = true;
      line.push_back(static_cast<char>(c));
      if (c == '\n') break;
    }
    if (!read) break;
  }
  std::fclose(f);
  if (line_number == 0 || !read) return;
  // line is non-empty here because read is true; a last line without a break gets one.
  if (line.back() != '\n') line.push_back('\n');
  source_indent();
  sim_puts(line.c_str());
}

int source_location_changed(const std::string &text, std::string *last, int print) {
  // Returns 1 and remembers the text only when it differs from the last one; print only chooses
  // whether it is also shown.
  if (text == *last) return 0;
  if (print) {
    source_indent();
    sim_printf("%s\n", text.c_str());
  }
  *last = text;
  return 1;
}

void source_dir_add(const char *directory) {
  try {
    // A null directory is kept as an empty entry, which joined treats as no prefix.
    source_dirs.emplace_back(directory ? directory : "");
  } catch (const std::bad_alloc &) {
    sim_printf("Error: Failed to allocate memory\n");
  }
}

void source_dir_clear() { source_dirs.clear(); }

int source_dir_count() { return static_cast<int>(source_dirs.size()); }

const char *source_dir_at(int index) {
  if (index < 0 || index >= source_dir_count()) return nullptr;
  return source_dirs[static_cast<size_t>(index)].c_str();
}
