// The console's commands: quit and exit in C, the others as embedded Tcl procedures.
#include "lib/ui/console/console_cmds.h"

#include <tcl.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/ui/cmdline/cmdline.h"
#include "lib/ui/console/cmd.h"
#include "lib/ui/console/tclsh.h"

namespace {

// A hook that returns this value has handled the request, and the command reports TCL_OK. Any
// other nonzero return reports TCL_ERROR. Zero lets the default quit or exit path run.
constexpr int kTakeOverSuccess = 4;
// Exit codes outside 0..255 are stored as 255 instead of wrapping: "exit 300" and "exit -1" both
// store 255.
constexpr int kExitCodeMax = 255;

// Handles quit, which takes no arguments. A quit hook may take the request over; otherwise the
// session is marked and the running evaluation is cancelled.
int cmd_quit(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
             Tcl_Obj *const objv[], tclsh *session) {
  // The first depth + 1 words of objv name the command, so this counts the words after it.
  if (objc - depth - 1 != 0) {
    // Passing depth + 1 makes the usage message repeat the whole command path.
    Tcl_WrongNumArgs(interp, depth + 1, objv, nullptr);
    return TCL_ERROR;
  }
  const tclsh_params &p = session->params;
  // Without a hook, quit goes straight to marking the session and cancelling.
  if (p.quit_hook) {
    const int rc = p.quit_hook(p.quit_user, session);
    if (rc != 0) return rc == kTakeOverSuccess ? TCL_OK : TCL_ERROR;
  }
  // The state is stored before the cancel is requested, so it is already set while the script
  // unwinds.
  session->quit_state.store(TCLSH_QUIT_REQUESTED);
  // TCL_CANCEL_UNWIND makes the cancel pass through catch as well, so a script cannot swallow
  // quit. The command returns whatever Tcl_CancelEval returns.
  return Tcl_CancelEval(interp, nullptr, nullptr, TCL_CANCEL_UNWIND);
}

// Handles exit with an optional code. The code is stored before the exit hook runs, so it is
// recorded even when the hook takes the request over.
int cmd_exit(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
             Tcl_Obj *const objv[], tclsh *session) {
  // Counts the arguments after the depth + 1 words that name the command.
  const int words = objc - depth - 1;
  if (words > 1) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "?code?");
    return TCL_ERROR;
  }
  if (words == 1) {
    // A code that is no integer is an error, not a silent 0.
    Tcl_WideInt value = 0;
    if (cmdline_tcl_wide(interp, objv[depth + 1], &value) != TCL_OK) return TCL_ERROR;
    // Clamps instead of casting: 256 would otherwise become 0 after truncation to an exit status,
    // but here it stores 255.
    const int code = value < 0 || value > kExitCodeMax ? kExitCodeMax : static_cast<int>(value);
    session->exit_code.store(code);
    // The flag is set only when a code was passed. A bare "exit" leaves any earlier code and flag
    // as they were.
    session->exit_code_given.store(1);
  }
  const tclsh_params &p = session->params;
  if (p.exit_hook) {
    const int rc = p.exit_hook(p.exit_user, session);
    if (rc != 0) return rc == kTakeOverSuccess ? TCL_OK : TCL_ERROR;
  }
  // Marked as an exit, not a quit, before the same unwinding cancel that quit uses.
  session->quit_state.store(TCLSH_EXIT_REQUESTED);
  return Tcl_CancelEval(interp, nullptr, nullptr, TCL_CANCEL_UNWIND);
}

// batch, package and echotrace put back what they change through ::program::finally, which
// also runs when a cancel unwinds the script past every catch.
constexpr const char kBatch[] = R"tcl(
proc ::program::batch {args} {
    set echo 0
    set prefix ""
    while {[llength $args]} {
        set word [lindex $args 0]
        if {$word eq "-echo"} {
            set echo 1
            set args [lrange $args 1 end]
        } elseif {$word eq "-prefix" && [llength $args] >= 2} {
            set prefix [lindex $args 1]
            set args [lrange $args 2 end]
        } elseif {$word eq "--"} {
            set args [lrange $args 1 end]
            break
        } else {
            break
        }
    }
    if {![llength $args]} {
        set usage {"batch ?-echo? ?-prefix text? ?--? file ?arg ...?"}
        return -code error "wrong # args: should be $usage"
    }
    set file [lindex $args 0]
    set restore {}
    foreach name {argv0 argv argc} {
        if {[info exists ::$name]} {
            append restore [list set ::$name [set ::$name]] \n
        } else {
            append restore [list unset -nocomplain ::$name] \n
        }
    }
    ::program::finally push $restore
    set ::argv0 $file
    set ::argv [lrange $args 1 end]
    set ::argc [llength $::argv]
    set script [list ::source $file]
    # Inside an echo trace the file's commands show through that trace.
    if {$echo && !$::program::echotrace::counter} {
        set script [list ::program::echotrace::run $prefix 1 $script]
    }
    set code [catch {uplevel 1 $script} result options]
    ::program::finally run
    dict incr options -level
    return -options $options $result
}
)tcl";

// While Tcl's package command runs, package and load are Tcl's own (package index
// scripts load libraries); afterwards they are the program's again.
constexpr const char kPackage[] = R"tcl(
proc ::program::package {args} {
    set swapLoad [expr {[llength [info commands ::_::load]] &&
                        [llength [info commands ::program::load]]}]
    set restore [list interp alias {} ::package {} ::program::package]
    if {$swapLoad} {append restore \n [list interp alias {} ::load {} ::program::load]}
    ::program::finally push $restore
    interp alias {} ::package {} ::_::package
    if {$swapLoad} {interp alias {} ::load {} ::_::load}
    set code [catch {uplevel 1 [list ::_::package {*}$args]} result options]
    ::program::finally run
    dict incr options -level
    return -options $options $result
}
)tcl";

// Prints every top-level command a script executes, through a step trace on an alias
// of uplevel. The commands that Tcl's unknown and the console's commands run for
// themselves are not shown; an alias or an ensemble is shown instead of the command it
// expands to.
constexpr const char kEchotrace[] = R"tcl(
namespace eval ::program::echotrace {
    variable debug 0
    variable counter 0
    variable printPrefix ""
    variable level 0
    variable frameBase 0
    variable pending ""
    variable hideRoot 0
}
interp alias {} ::program::echotrace::uplevel {} ::uplevel

proc ::program::echotrace {args} {
    set prefix ""
    while {[llength $args]} {
        set word [lindex $args 0]
        if {$word eq "-prefix" && [llength $args] >= 2} {
            set prefix [lindex $args 1]
            set args [lrange $args 2 end]
        } elseif {$word eq "--"} {
            set args [lrange $args 1 end]
            break
        } else {
            break
        }
    }
    if {![llength $args]} {return}
    set script [expr {[llength $args] == 1 ? [lindex $args 0] : $args}]
    set code [catch {uplevel 1 [list ::program::echotrace::run $prefix 0 $script]} result options]
    dict incr options -level
    return -options $options $result
}

proc ::program::echotrace::run {prefix hide script} {
    variable counter
    if {[incr counter] > 1} {
        set code [catch {uplevel 1 $script} result options]
        incr counter -1
        dict incr options -level
        return -options $options $result
    }
    variable level [expr {[info level] - 1}]
    variable frameBase [info frame]
    variable pending ""
    variable hideRoot $hide
    variable printPrefix $prefix
    set step [list execution ::program::echotrace::uplevel enterstep ::program::echotrace::Step]
    ::program::finally push "trace remove $step; set ::program::echotrace::counter 0"
    trace add {*}$step
    set code [catch {::program::echotrace::uplevel 1 $script} result options]
    ::program::finally run
    dict incr options -level
    return -options $options $result
}

# Whether the step is the console's own work, not the traced script's: what the bodies of
# batch and echotrace evaluate themselves (the source of the file, the nested trace, the
# restores), though not the file's or the nested script's commands; and all that Tcl's
# unknown or package, silent, nolog or shell run.
proc ::program::echotrace::Internal {stepFrame} {
    variable frameBase
    # Below Step's frame: the trace's call, the step's script, what evaluates that script.
    set by [info frame [expr {$stepFrame - 3}]]
    if {[dict get $by type] eq "proc" && [dict exists $by proc] &&
            [dict get $by proc] in {::program::batch ::program::echotrace}} {
        return 1
    }
    set whole {::unknown ::program::package ::program::suppressed ::program::shell}
    for {set i [expr {$stepFrame - 1}]} {$i > $frameBase} {incr i -1} {
        set frame [info frame $i]
        if {[dict exists $frame proc] && [dict get $frame proc] in $whole} {return 1}
    }
    return 0
}

proc ::program::echotrace::Expands {name} {
    if {[catch {uplevel 2 [list ::namespace which -command $name]} full] || $full eq ""} {
        return 0
    }
    if {[namespace ensemble exists $full]} {return 1}
    # Global aliases may be known by their plain name.
    foreach token [list $full [string range $full 2 end]] {
        if {![catch {interp alias {} $token} target] && $target ne ""} {return 1}
    }
    return 0
}

proc ::program::echotrace::Print {text} {
    variable printPrefix
    set lines [split $text \n]
    if {[llength $lines] > 1} {set text "[lindex $lines 0] ..."}
    puts "$printPrefix$text"
}

proc ::program::echotrace::Step {command op} {
    variable level
    variable pending
    variable debug
    variable hideRoot
    set stepFrame [info frame]
    set at [expr {[info level] - 1}]
    if {$debug} {puts "##ECHO## $at $op [list $command]"}
    if {$at != $level} {return}
    if {![catch {set ::program::evaluating} depth] && $depth > 1} {return}
    if {[Internal $stepFrame]} {return}
    if {[catch {lindex $command 0} name]} {set name ""}
    # The hidden root may be an alias: it and the command it stands for are one.
    if {$hideRoot} {
        if {![Expands $name]} {set hideRoot 0}
        return
    }
    if {$name eq "::unknown"} {
        Print [lrange $command 1 end]
        return
    }
    if {[Expands $name]} {
        if {$pending eq ""} {set pending $command}
        return
    }
    if {$pending ne ""} {
        set command $pending
        set pending ""
    }
    Print $command
}
)tcl";

// Runs the words as an exec in the caller's frame and prints exec's result. An exec error
// propagates through uplevel, and then nothing is printed.
constexpr const char kShell[] = R"tcl(
proc ::program::shell {args} {
    if {![llength $args]} {
        return -code error {wrong # args: should be "shell program ?arg ...?"}
    }
    puts [uplevel 1 [list ::exec {*}$args]]
}
)tcl";

// silent and nolog set their suppress_output bits around one command and restore exactly
// those bits afterwards, a cancel too; both scripts carry the shared procedures, so either
// may come alone. They are aliases: an echo trace shows them once, as they were typed.
constexpr const char kSuppressed[] = R"tcl(
proc ::program::suppressed {mask name args} {
    if {![llength $args]} {
        return -code error "wrong # args: should be \"$name command ?arg ...?\""
    }
    # The words pass through unchanged: an expression would read "1e999" as a number.
    if {[llength $args] == 1} {
        set script [lindex $args 0]
    } else {
        set script $args
    }
    upvar #0 ::program::settings::suppress_output bits
    set saved [expr {$bits & $mask}]
    ::program::finally push [list ::program::unsuppress $mask $saved]
    set bits [expr {$bits | $mask}]
    set code [catch {uplevel 1 $script} result options]
    ::program::finally run
    dict incr options -level
    return -options $options $result
}
proc ::program::unsuppress {mask saved} {
    upvar #0 ::program::settings::suppress_output bits
    set bits [expr {($bits & ~$mask) | $saved}]
}
)tcl";

// Holds two NUL-terminated scripts as one. The size is A + B - 1 because only the second array's
// terminator is kept.
template <size_t A, size_t B>
struct joined_script {
  char text[A + B - 1];
};

// Copies a without its NUL, then all of b including its NUL. For "ab" (A = 3) and "c" (B = 2),
// text is "abc" plus NUL in 4 chars. It is constexpr, so the joined scripts are built at compile
// time.
template <size_t A, size_t B>
constexpr joined_script<A, B> join_scripts(const char (&a)[A], const char (&b)[B]) {
  joined_script<A, B> r{};
  for (size_t i = 0; i + 1 < A; ++i) r.text[i] = a[i];
  for (size_t i = 0; i < B; ++i) r.text[A - 1 + i] = b[i];
  return r;
}

// nolog passes mask 12 and silent passes 5; the two masks share the bit of value 4. With bits at
// 0, "nolog silent cmd" first sets 12. silent saves 12 & 5 = 4 and sets 13. On return, silent
// restores (13 & ~5) | 4 = 12, and nolog then restores (12 & ~12) | 0 = 0.
constexpr auto kNolog = join_scripts(kSuppressed, R"tcl(
interp alias {} ::program::nolog {} ::program::suppressed 12 nolog
)tcl");

constexpr auto kSilent = join_scripts(kSuppressed, R"tcl(
interp alias {} ::program::silent {} ::program::suppressed 5 silent
)tcl");

// Sub-rules in the engine's rule syntax, ended by nullptr. F on the first argument completes files
// and directories.
const char *const kFileRules[] = {"p 1 F", nullptr};
// c on the first argument completes commands and namespaces, which fits nolog and silent wrapping
// a command.
const char *const kCommandRules[] = {"p 1 c", nullptr};
// Tcl's exec entry: channels after "@", files after a redirection, the switches, files.
const char *const kExecRules[] = {"C {^(<|>|2>|>>|2>>|>&|>>&)@} {[file channels]}",
                                  "C {^(<|>|2>|>>|2>>|>&|>>&)} F",
                                  "c ^- {-keepnewline -ignorestderr --}", "c {} F", nullptr};

// Builds the driver for a command written in C. Value-initialization leaves every field not set
// here zero or null.
cmd_drv object_command(const char *name, cmd_handler handler, uint32_t flags) {
  cmd_drv d{};
  d.node.name = name;
  d.node.handler = handler;
  d.flags = flags;
  return d;
}

// Builds the driver for a command defined by a Tcl script. The array size fixes the length, and
// CMD_SCRIPT is added to whatever flags are passed.
template <size_t N>
cmd_drv script_command(const char *name, const char (&script)[N], uint32_t flags,
                       const char *const *rules) {
  cmd_drv d{};
  d.script_name = name;
  d.script = script;
  // Excludes the terminating NUL of the literal or joined array.
  d.script_length = N - 1;
  d.flags = CMD_SCRIPT | flags;
  // May be nullptr, as for echotrace, which then gets no completion rules.
  d.completion = rules;
  return d;
}

// The drivers are namespace-scope objects with static storage, so the addresses passed to
// console_register_command stay valid for the whole program.
cmd_drv quit_cmd = object_command("quit", cmd_quit, 0);
cmd_drv exit_cmd = object_command("exit", cmd_exit, 0);
cmd_drv batch_cmd = script_command("batch", kBatch, 0, kFileRules);
cmd_drv package_cmd = script_command("package", kPackage, 0, kFileRules);
// The only command here registered with CMD_NO_GLOBAL_ALIAS.
cmd_drv echotrace_cmd = script_command("echotrace", kEchotrace, CMD_NO_GLOBAL_ALIAS, nullptr);
cmd_drv shell_cmd = script_command("shell", kShell, 0, kExecRules);
// The joined array's size is A + B - 1, so script_command's N - 1 covers both scripts without the
// final NUL.
cmd_drv nolog_cmd = script_command("nolog", kNolog.text, 0, kCommandRules);
cmd_drv silent_cmd = script_command("silent", kSilent.text, 0, kCommandRules);

}  // namespace

// Each init registers just its own driver. nolog and silent can be registered independently
// because both scripts carry the shared procedures.
void cmd_quit_init() { console_register_command(&quit_cmd); }
void cmd_batch_init() { console_register_command(&batch_cmd); }
void cmd_package_init() { console_register_command(&package_cmd); }
void cmd_echotrace_init() { console_register_command(&echotrace_cmd); }
void cmd_shell_init() { console_register_command(&shell_cmd); }
void cmd_exit_init() { console_register_command(&exit_cmd); }
void cmd_nolog_init() { console_register_command(&nolog_cmd); }
void cmd_silent_init() { console_register_command(&silent_cmd); }
