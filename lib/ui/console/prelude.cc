// The prelude: the older command words of the program's command as plain commands,
// and unknown commands sent to the program's command.
#include <tcl.h>

#include "lib/ui/console/console_cmds.h"
#include "lib/ui/console/tclsh.h"

namespace {

// Completion patterns are anchored names with an optional leading ::, and each older word becomes
// an alias of ziro with its word prepended. The time units are kept as one braced word, so "p 3
// $t" becomes "p 3 {c us ms s min h d}". Tcl's load is renamed only while ::_::load does not
// exist, so evaluating this again never renames the alias made here. The unknown hook is spliced
// in just before Tcl's final "invalid command name" error; if that text is not found, a new
// unknown is built. Raising -level by one makes the hook's code, an error included, come out of
// unknown itself.
constexpr const char kPrelude[] = R"tcl(
proc ::program::addcompletion {name args} {
    lappend ::program::complete::completionPatterns [list "^(::)?$name\$" {*}$args]
}

proc ::program::addziroalias {name args} {
    interp alias {} ::$name {} ziro $name
    ::program::addcompletion $name {*}$args
}

set ::program::timeunits {{c us ms s min h d}}

# The program's load word takes the name load; Tcl's load stays as _::load, which the
# package command uses while it runs.
if {[llength [info commands ::load]] && ![llength [info commands ::_::load]]} {
    rename ::load ::_::load
    set ::program::complete::completionPatterns \
        [lmap entry $::program::complete::completionPatterns {
        if {[lindex $entry 0] eq {^(::)?load$}} {lset entry 0 {^(::)?_::load$}}
        set entry
    }]
}
interp alias {} ::program::load {} ziro load

apply {{} {
    set t $::program::timeunits
    foreach {name rules} [list \
            bload {{p 1 F}} \
            boot [list {p 1 {-t} S} "p 3 $t"] \
            bopt {} \
            bt {} \
            cont [list "p 2 $t"] \
            cp {} \
            debug {} \
            echo {} \
            event {} \
            float {{p 1 -v}} \
            go [list {p 1 S} "p 3 $t"] \
            vorn {} \
            load {{p 1 F}} \
            reset {} \
            restore {{p 1 F}} \
            run [list {p 1 {-t} S} "p 3 $t"] \
            save {{p 1 F}} \
            step [list "p 2 $t"] \
            thread {} \
            version {} \
            vwmem {{p 1 S}} \
            wmem {{n (::)?wmem? {-asi} S}} \
            wmemh {{p 1 S}} \
            wmemb {{p 1 S}} \
            xwmem {{p 1 S}}] {
        ::program::addziroalias $name {*}$rules
    }
}}
interp alias {} ::load {} ::program::load

# Tcl's unknown keeps its earlier steps (auto-loading, abbreviations at the interactive
# top level); instead of "invalid command name" it hands the words to the hook command.
apply {{} {
    set hook {
    if {[info exists ::unknown_invalid_command_name_hook]} {
        set hookCommand [list {*}$::unknown_invalid_command_name_hook {*}$args]
        set code [catch {uplevel 1 $hookCommand} result options]
        dict incr options -level
        return -options $options $result
    }
    }
    set marker {return -code error -errorcode [list TCL LOOKUP COMMAND $name]}
    if {[llength [info procs ::unknown]]} {
        set body [info body ::unknown]
        set at [string last $marker $body]
        if {$at >= 0} {
            set body [string range $body 0 [expr {$at - 1}]]$hook[string range $body $at end]
            proc ::unknown [info args ::unknown] $body
            return
        }
    }
    set fail "$marker \"invalid command name \\\"\$name\\\"\""
    proc ::unknown {args} "set name \[lindex \$args 0\]\n$hook\n$fail"
}}
set ::unknown_invalid_command_name_hook ziro
)tcl";

}  // namespace

// The same text that console_prelude_hook evaluates.
const char *console_prelude_script() { return kPrelude; }

// Without an interpreter nothing is evaluated. The prelude runs at global level, and its result is
// cleared afterwards so that it does not show as the session's result.
void console_prelude_hook(void *, tclsh *session) {
  Tcl_Interp *interp = tclsh_interp(session);
  if (!interp) return;
  Tcl_EvalEx(interp, kPrelude, -1, TCL_EVAL_GLOBAL | TCL_EVAL_DIRECT);
  Tcl_ResetResult(interp);
}
