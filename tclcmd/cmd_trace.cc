/*
 * Tcl commands inst, hist and ahb list the instruction trace, the instruction history and the AHB
 * bus trace, and their len subcommands set the trace lengths. The listing commands share one word
 * grammar, read by read_listing_words: -v, -f file and a length in any order. list_to runs a
 * listing inside a listing_file, which sends the captured output to a file when -f is given and
 * turns any failed write or close into the command's error. inst also builds a Tcl result from one
 * CPU's trace through trace_merge_tcl. parse_trace_length reads every length word, both here and
 * for callers outside this file.
 */
#include "tclcmd/cmd_trace.h"

#include <tcl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/inst_trace.h"
#include "core/interruptible.h"
#include "core/machine.h"
#include "core/numutil.h"
#include "core/output.h"
#include "core/trace_buffer.h"
#include "lib/ui/console/cmd.h"
#include "lib/ui/console/tclio.h"
#include "lib/ui/console/tclsh.h"
#include "platform/host_files.h"
#include "system/bus_trace.h"
#include "tclcmd/cmd_args.h"

namespace {

constexpr int32_t kListingLength = 30;     // entries a listing shows by default
constexpr int32_t kTclResultLimit = 1000;  // listings this long give no Tcl result on a console
// Passed as the cap for listing lengths, so a negative-reading word becomes a value that still
// fits the int32_t length field.
constexpr uint32_t kLargestLength = INT32_MAX;  // a negative length word

// The listing of one command goes to a file instead of the console. Every write and the
// close are checked: a listing that did not reach its file is an error, never lost quietly.
class listing_file {
 public:
  // "" for the console.
  explicit listing_file(const std::string &name) : name_(name) {
    // An empty name leaves output capture as it is, so the listing goes to the console.
    if (name.empty()) return;
    std::string why;
    file_ = host_file_create(name.c_str(), &why);
    // Output capture is redirected to the file until close() clears it.
    if (file_)
      output_capture_set(file_);
    else
      error_ = "Could not open " + name + " for writing: " + why;
  }
  // Closing in the destructor releases output capture on every return path.
  ~listing_file() { close(); }
  listing_file(const listing_file &) = delete;
  listing_file &operator=(const listing_file &) = delete;
  bool ok() const { return error_.empty(); }
  // Ends the listing; false when a write or the close failed.
  bool close() {
    // With no file open, the result only reports whether opening failed.
    if (!file_) return ok();
    // The capture's earlier write error is read before capture is cleared and handed to the close,
    // whose nonzero result becomes the error text.
    const int earlier = output_capture_error();
    output_capture_set(nullptr);
    const int error = host_file_close_written(file_, earlier);
    // A cleared file_ makes the destructor's second close a no-op.
    file_ = nullptr;
    if (error != 0) error_ = "Could not write " + name_ + ": " + std::strerror(error);
    return ok();
  }
  // Why the file was not opened or not written.
  const std::string &error() const { return error_; }

 private:
  std::string name_;
  FILE *file_ = nullptr;
  std::string error_;
};

// Prints a listing to the file (or the console); TCL_ERROR when the file could not be
// written, with the reason as the command's result, or when the listing was interrupted.
template <typename Listing>
int list_to(Tcl_Interp *interp, const std::string &file, Listing listing) {
  // The listing runs only if the file opened; otherwise close() returns false and the open error
  // becomes the result.
  listing_file to(file);
  if (to.ok()) listing();
  if (!to.close()) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(to.error().c_str(), -1));
    return TCL_ERROR;
  }
  return work_interrupted() ? TCL_ERROR : TCL_OK;
}

// The words of a listing command: -v, -f file and a length, in any order.
struct listing_words {
  bool verbose = false;
  bool file_given = false;
  // When set, the parse stops at once and the caller prints usage.
  bool file_missing = false;  // "-f" was the last word
  std::string file;
  // Defaults to kListingLength when no length word is given.
  int32_t length = kListingLength;
  bool length_given = false;
};

// false for a word that is none of them, or a second length.
bool read_listing_words(const std::vector<const char *> &words, bool allow_verbose,
                        bool file_implies_verbose, listing_words *out) {
  // Example: {"-f", "out.txt", "50"} gives file out.txt, length 50, and verbose when
  // file_implies_verbose. With allow_verbose false, "-v" is read as a length and fails.
  for (size_t i = 0; i < words.size(); ++i) {
    const char *w = words[i];
    if (allow_verbose && std::strcmp(w, "-v") == 0) {
      out->verbose = true;
    } else if (std::strcmp(w, "-f") == 0) {
      if (i + 1 >= words.size()) {
        out->file_missing = true;
        return true;
      }
      out->file = words[++i];
      out->file_given = true;
      if (file_implies_verbose) out->verbose = true;
    } else {
      uint32_t length = 0;
      // A second length word, or a word that is not a number, rejects the whole command line.
      if (out->length_given || parse_trace_length(w, kLargestLength, &length) != 0) return false;
      out->length = static_cast<int32_t>(length);
      out->length_given = true;
    }
  }
  return true;
}

bool output_suppressed(const tclsh *session) {
  // A null session means output is not suppressed.
  return session && (session->suppress_output & SUPPRESS_SHOW_COMMAND) != 0;
}

int cmd_inst(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
             Tcl_Obj *const objv[], tclsh *session) {
  cpu_words w;
  // Without a CPU word, the current CPU's mask is used.
  if (split_cpu_words(objc, depth, objv, current_cpu_mask(), &w) != 0) return TCL_ERROR;
  listing_words l;
  if (!read_listing_words(w.words, true, true, &l)) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "[-v] [-f file] [length] [cpuX]");
    return TCL_ERROR;
  }
  // A bare trailing "-f" prints usage but returns TCL_OK.
  if (l.file_missing) {
    sim_printf("Usage:\n");
    sim_printf("  inst [-v] [-f filename] [displaylen] [cpuX]\n");
    sim_printf("  inst len <newhistlen> [cpuX]\n");
    return TCL_OK;
  }
  // When suppressed (the silent form), the console listing is skipped but the Tcl result is still
  // built below.
  if (!output_suppressed(session)) {
    if (list_to(interp, l.file,
                [&] { inst_trace_print(nullptr, l.verbose ? 1 : 0, l.length, w.mask); }) != TCL_OK)
      return TCL_ERROR;
    // Listings of 1000 entries or more return only this note and no trace data.
    if (l.length >= kTclResultLimit) {
      Tcl_SetObjResult(interp, Tcl_ObjPrintf("Tcl result only available when using \"silent "
                                             "inst\" or when showing less than %d entries\n",
                                             kTclResultLimit));
      return TCL_OK;
    }
  }
  // A Tcl result is built only when the mask gives a CPU index in range.
  const int index = cpu_index_from_mask(w.mask);
  if (index < 0 || index >= cpu_count()) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj("Tcl result only available for one CPU", -1));
    return TCL_OK;
  }
  trace_buffer cursor;
  inst_trace_cursor_init(&cpu_array()[index], &cursor, 0);
  trace_buffer *cursors[1] = {&cursor};
  // The merged text is allocated and freed here with free; a null return gives an empty result.
  char *text = trace_merge_tcl(1, cursors, trace_merge_count(l.length), 0);
  Tcl_SetObjResult(interp, Tcl_NewStringObj(text ? text : "", -1));
  std::free(text);
  if (!work_interrupted()) return TCL_OK;
  Tcl_ResetResult(interp);
  return TCL_ERROR;
}

int cmd_inst_len(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                 Tcl_Obj *const objv[], tclsh *) {
  cpu_words w;
  // Without a CPU word, the new length applies to every CPU.
  if (split_cpu_words(objc, depth, objv, all_cpus_mask(), &w) != 0) return TCL_ERROR;
  if (w.words.size() > 1) {
    Tcl_WrongNumArgs(interp, 1, objv, "len [length] [cpuX]");
    return TCL_ERROR;
  }
  // With no length word, nothing changes.
  if (w.words.empty()) return TCL_OK;
  uint32_t length = 0;
  if (parse_trace_length(w.words[0], kLargestLength, &length) != 0) {
    sim_printf("%s not a valid value\n", w.words[0]);
    return TCL_ERROR;
  }
  // A length word reading as negative becomes INT32_MAX here, and anything above
  // INST_TRACE_LENGTH_MAX is cut to that maximum with a message.
  if (length > INST_TRACE_LENGTH_MAX) {
    sim_printf("instruction trace history length %s cut to the longest, %u\n", w.words[0],
               INST_TRACE_LENGTH_MAX);
    length = INST_TRACE_LENGTH_MAX;
  }
  if (inst_trace_set_lengths(w.mask, length) != 0) {
    Tcl_SetObjResult(interp,
                     Tcl_ObjPrintf("failed to allocate memory for instruction trace history "
                                   "length %u",
                                   length));
    return TCL_ERROR;
  }
  return TCL_OK;
}

int cmd_hist(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
             Tcl_Obj *const objv[], tclsh *) {
  cpu_words w;
  if (split_cpu_words(objc, depth, objv, current_cpu_mask(), &w) != 0) return TCL_ERROR;
  // hist takes at most one CPU word.
  if (w.taken > 1) {
    sim_printf("Only one CPU can be specified at a time\n");
    return TCL_ERROR;
  }
  listing_words l;
  // Unlike inst, -f does not turn on verbose here.
  if (!read_listing_words(w.words, true, false, &l)) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "[-v] [-f file] [length] [cpuX]");
    return TCL_ERROR;
  }
  if (l.file_missing) {
    sim_printf("Usage:\n");
    sim_printf("  hist [-v] [-f filename] [displaylen] [cpuX]\n");
    // A bare trailing "-f" is an error here, unlike in inst.
    return TCL_ERROR;
  }
  return list_to(interp, l.file, [&] { hist_print(nullptr, l.length, w.mask, l.verbose ? 1 : 0); });
}

void ahb_usage() {
  sim_printf("Usage:\n");
  sim_printf("  ahb [-f filename] [displaylen]\n");
  sim_printf("  ahb len <newhistlen>\n");
}

int cmd_ahb(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
            Tcl_Obj *const objv[], tclsh *) {
  std::vector<const char *> words;
  for (int i = depth + 1; i < objc; ++i) words.push_back(Tcl_GetString(objv[i]));
  listing_words l;
  // ahb accepts no -v and no CPU word; a "-v" falls through to the length parse, which fails, so
  // usage is printed.
  if (!read_listing_words(words, false, false, &l) || l.file_missing) {
    ahb_usage();
    return TCL_ERROR;
  }
  return list_to(interp, l.file, [&] { bus_trace_print(nullptr, l.length); });
}

int cmd_ahb_len(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                Tcl_Obj *const objv[], tclsh *) {
  if (objc > depth + 2) {
    Tcl_WrongNumArgs(interp, 1, objv, "len [length]");
    return TCL_ERROR;
  }
  if (objc == depth + 1) return TCL_OK;
  const char *word = Tcl_GetString(objv[depth + 1]);
  uint32_t length = 0;
  // The cap here is TRACE_DEPTH_MAX, so a word reading as negative sets the longest bus trace.
  if (parse_trace_length(word, TRACE_DEPTH_MAX, &length) != 0) {
    sim_printf("%s not a valid value\n", word);
    return TCL_ERROR;
  }
  // A failed resize returns TCL_ERROR without setting a result.
  return bus_trace_set_length(static_cast<int32_t>(length)) == 0 ? TCL_OK : TCL_ERROR;
}

// Each table holds the len node and ends with an empty cmd_node.
const cmd_node kInstNodes[] = {
    {"len", cmd_inst_len, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
     "Set the instruction trace length", nullptr},
    cmd_node{},
};
const cmd_node kAhbNodes[] = {
    {"len", cmd_ahb_len, nullptr, nullptr, nullptr, nullptr, nullptr, 0, "Set the AHB trace length",
     nullptr},
    cmd_node{},
};

// Completion rules for the listing words of each command.
const char *const kInstRules[] = {"p 1 {len -v -f}", "n ^-f$ F", "c {} {-v -f}", nullptr};
const char *const kHistRules[] = {"n ^-f$ F", "c {} {-v -f {}}", nullptr};
const char *const kAhbRules[] = {"p 1 {len -f}", "n ^-f$ F", "c {} {-f}", nullptr};

cmd_drv inst_cmd = cmd_object("inst", cmd_inst, kInstNodes, kInstRules);
cmd_drv hist_cmd = cmd_object("hist", cmd_hist, nullptr, kHistRules);
cmd_drv ahb_cmd = cmd_object("ahb", cmd_ahb, kAhbNodes, kAhbRules);

}  // namespace

int parse_trace_length(const char *word, uint32_t largest, uint32_t *length) {
  uint32_t value = 0;
  // The empty-word check rejects "" even if the strict parse accepts it; on failure *length is
  // left unchanged.
  if (parse_u32_strict(word, &value) != 0 || *word == '\0') return 1;
  *length = static_cast<int32_t>(value) < 0 ? largest : value;
  return 0;
}

// Each registration adds one command to the console.
void register_cmd_inst() { console_register_command(&inst_cmd); }
void register_cmd_hist() { console_register_command(&hist_cmd); }
void register_cmd_ahb() { console_register_command(&ahb_cmd); }
