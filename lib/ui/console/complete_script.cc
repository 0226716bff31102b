// The completion engine script: the rule table of Tcl's own commands and
// ::program::complete::matches, which every session evaluates when it is created.
#include "lib/ui/console/complete.h"

namespace {

// Tcl source that defines ::program::complete. completionPatterns is set only when it does not
// exist yet, so a table merged in before a re-evaluation is kept. Within an entry, the first
// sub-rule whose test passes decides the candidates. p matches the word's position against an
// anchored regex. n and N test the word one or k (default 2) words back. c tests the typed text. C
// restarts completion after the text's last regex match. mp requires an earlier simple word to
// match before testing the rest of the rule. For "puts -n" the word is at position 1, and {c ^-
// {-nonewline}} comes first, so it gives -nonewline.
constexpr const char kEngine[] = R"tcl(
namespace eval ::program::complete {
    # Entries {pattern sub-rule ...}; the first entry whose pattern matches the command
    # word gives the rules. The command manager merges the program's commands in.
    if {![info exists completionPatterns]} {
        variable completionPatterns {
            {^(::)?after$ {p 1 {cancel idle info}} {n ^(cancel|info)$ {[after info]}}}
            {^(::)?l?append$ {p 1 v}}
            {^(::)?array$
                {p 1 {anymore donesearch exists get names nextelement set size startsearch
                    statistics unset}}
                {p 2 A}}
            {^(::)?binary$
                {p 1 {decode encode format scan}}
                {mp 1 ^(de|en)code$ p 2 {base64 hex uuencode}}}
            {^(::)?catch$ {p 1 c} {p 2|3 v}}
            {^(::)?cd$ {p 1 d}}
            {^(::)?chan$
                {p 1 {blocked close configure copy create eof event flush gets names pending pipe
                    pop postevent push puts read seek tell truncate}}
                {p 2 {[file channels]}}}
            {^(::)?clock$
                {p 1 {add clicks format microseconds milliseconds scan seconds}}
                {c ^- {-base -format -gmt -locale -timezone}}}
            {^(::)?close$ {p 1 {[file channels]}} {p 2 {read write}}}
            {^(::)?dict$
                {p 1 {append create exists filter for get incr info keys lappend map merge remove
                    replace set size unset update values with}}
                {mp 1 ^(append|incr|lappend|set|unset|update|with)$ p 2 v}}
            {^(::)?encoding$
                {p 1 {convertfrom convertto dirs names system}}
                {p 2 {[encoding names]}}}
            {^(::)?eof$ {p 1 {[file channels]}}}
            {^(::)?exec$
                {C {^(<|>|2>|>>|2>>|>&|>>&)@} {[file channels]}}
                {C {^(<|>|2>|>>|2>>|>&|>>&)} F}
                {c ^- {-keepnewline -ignorestderr --}}
                {c {} F}}
            {^(::)?fblocked$ {p 1 {[file channels]}}}
            {^(::)?fconfigure$
                {p 1 {[file channels]}}
                {n ^-buffering$ {full line none}}
                {n ^-translation$ {auto binary cr crlf lf}}
                {n ^-encoding$ {[encoding names]}}
                {n ^-blocking$ {0 1}}
                {c {} {-blocking -buffering -buffersize -encoding -eofchar -translation}}}
            {^(::)?fcopy$ {p 1|2 {[file channels]}} {c ^- {-size -command}}}
            {^(::)?file$
                {p 1 {atime attributes channels copy delete dirname executable exists extension
                    isdirectory isfile join link lstat mkdir mtime nativename normalize owned
                    pathtype readable readlink rename rootname separator size split stat system
                    tail tempfile type volumes writable}}
                {c ^- {-force --}}
                {c {} F}}
            {^(::)?fileevent$ {p 1 {[file channels]}} {p 2 {readable writable}}}
            {^(::)?flush$ {p 1 {[file channels]}}}
            {^(::)?foreach$ {p 1 v}}
            {^(::)?gets$ {p 1 {[file channels]}} {p 2 v}}
            {^(::)?glob$
                {c ^- {-directory -join -nocomplain -path -tails -types --}}
                {n ^-(directory|path)$ d}
                {c {} F}}
            {^(::)?global$ {c {} v}}
            {^(::)?history$ {p 1 {add change clear event info keep nextid redo}}}
            {^(::)?incr$ {p 1 v}}
            {^(::)?info$
                {p 1 {args body cmdcount commands complete default exists globals hostname level
                    library loaded locals nameofexecutable patchlevel procs script
                    sharedlibextension tclversion vars}}
                {n ^class$ {call constructor definition destructor filters forward instances
                    methods methodtype mixins subclasses superclasses variables}}
                {n ^object$ {call class definition filters forward isa methods methodtype mixins
                    namespace variables vars}}
                {mp 1 ^(args|body|default)$ p 2 p}
                {mp 1 ^(exists|vars|globals|locals)$ p 2 v}
                {mp 1 ^(commands|procs)$ p 2 c}}
            {^(::)?interp$
                {p 1 {alias aliases bgerror cancel create debug delete eval exists expose hidden
                    hide invokehidden issafe limit marktrusted recursionlimit share slaves target
                    transfer}}
                {p 2 i}}
            {^(::)?lassign$ {p {[2-9]|[1-9][0-9]+} v}}
            {^(::)?lmap$ {p 1 v}}
            {^(::)?load$ {p 1 F} {p 2 {[package names]}} {p 3 i}}
            {^(::)?lsearch$
                {c ^- {-all -ascii -bisect -decreasing -dictionary -exact -glob -increasing -index
                    -inline -integer -nocase -not -real -regexp -sorted -start -subindices}}}
            {^(::)?lset$ {p 1 v}}
            {^(::)?lsort$
                {c ^- {-ascii -command -decreasing -dictionary -increasing -index -indices
                    -integer -nocase -real -stride -unique}}}
            {^(::)?namespace$
                {p 1 {children code current delete ensemble eval exists export forget import
                    inscope origin parent path qualifiers tail unknown upvar which}}
                {mp 1 ^(ensemble)$ p 2 {configure create exists}}
                {mp 1 ^(which|origin)$ c {} c}
                {p 2 n}}
            {^(::)?package$
                {p 1 {forget ifneeded names prefer present provide require unknown vcompare
                    versions vsatisfies}}
                {mp 1 ^(present|require)$ c ^- {-exact}}
                {mp 1 ^(forget|ifneeded|present|provide|require|versions)$ c {} k}}
            {^(::)?parray$ {p 1 A}}
            {^(::)?pid$ {p 1 {[file channels]}}}
            {^(::)?pkg::create$ {c ^- {-name -version -load -source}} {n ^-(load|source)$ F}}
            {^(::)?pkg_mkIndex$ {c ^- {-direct -lazy -load -verbose --}} {c {} F}}
            {^(::)?puts$ {c ^- {-nonewline}} {p 1 {[file channels]}}}
            {^(::)?read$ {c ^- {-nonewline}} {p 1 {[file channels]}}}
            {^(::)?regexp$
                {c ^- {-about -all -expanded -indices -inline -line -lineanchor -linestop -nocase
                    -start --}}}
            {^(::)?regsub$ {c ^- {-all -expanded -line -lineanchor -linestop -nocase -start --}}}
            {^(::)?rename$ {p 1|2 c}}
            {^(::)?return$
                {n ^-code$ {ok error return break continue}}
                {c ^- {-code -errorcode -errorinfo -errorstack -level -options}}}
            {^(::)?scan$ {p {[3-9]|[1-9][0-9]+} v}}
            {^(::)?seek$ {p 1 {[file channels]}} {p 3 {start current end}}}
            {^(::)?set$ {p 1 v}}
            {^(::)?signal$ {p 1 {add block default error get ignore trap unblock}}}
            {^(::)?socket$ {c ^- {-async -myaddr -myport -server}}}
            {^(::)?string$
                {p 1 {bytelength cat compare equal first index is last length map match range
                    repeat replace reverse tolower totitle toupper trim trimleft trimright wordend
                    wordstart}}
                {mp 1 ^is$ p 2 {alnum alpha ascii boolean control digit double entier false graph
                    integer list lower print punct space true upper wideinteger wordchar xdigit}}}
            {^(::)?subst$ {c ^- {-nobackslashes -nocommands -novariables}}}
            {^(::)?switch$ {c ^- {-exact -glob -regexp -nocase -matchvar -indexvar --}}}
            {^(::)?tell$ {p 1 {[file channels]}}}
            {^(::)?trace$
                {p 1 {add info remove variable vdelete vinfo}}
                {mp 1 ^(add|remove|info)$ p 2 {command execution variable}}
                {mp 1 ^(add|remove|info)$ mp 2 ^(command|execution)$ p 3 c}
                {mp 1 ^(add|remove|info)$ mp 2 ^variable$ p 3 v}
                {mp 1 ^(add|remove)$ mp 2 ^variable$ p 4 {array read write unset}}
                {mp 1 ^(add|remove)$ mp 2 ^command$ p 4 {rename delete}}
                {mp 1 ^(add|remove)$ mp 2 ^execution$ p 4 {enter leave enterstep leavestep}}}
            {^(::)?unknown$ {p 1 c}}
            {^(::)?unload$ {c ^- {-nocomplain -keeplibrary --}} {c {} F}}
            {^(::)?unset$ {c ^- {-nocomplain --}} {c {} v}}
            {^(::)?update$ {p 1 {idletasks}}}
            {^(::)?vwait$ {p 1 v}}
        }
    }

    # Kinds selected by the one-letter actions.
    variable kinds {
        A {arrays namespaces}
        v {variables namespaces}
        n {namespaces}
        N {variables commands namespaces}
        d {directories}
        E {directories shell}
        f {files}
        F {files directories}
        c {commands namespaces}
        C {commands shell namespaces}
        p {procs}
        k {packages}
        i {interps}
        S {symbols}
        R {registers}
    }

    # The text as a glob pattern that matches only itself.
    proc GlobQuote {text} {
        string map {\\ \\\\ * \\* ? \\? [ \\[ ] \\] \{ \\\{ \} \\\}} $text
    }

    # A found name as the user would type it: without "::" unless the text has it.
    proc Typed {name text} {
        if {[string match ::* $name] && ![string match ::* $text]} {
            return [string range $name 2 end]
        }
        return $name
    }

    # What a word says when it is read as a plain word.
    proc WordText {token} {
        if {[lindex $token 0] eq "simple-word"} {
            return [lindex $token 4 0 1]
        }
        return [lindex $token 1]
    }

    proc Variables {text {arraysOnly 0}} {
        set found {}
        foreach v [uplevel #0 [list ::info vars [GlobQuote $text]*]] {
            set name [Typed $v $text]
            set isArray [uplevel #0 [list ::array exists $v]]
            if {$arraysOnly} {
                if {$isArray} {lappend found [list $name " " "()"]}
            } elseif {$isArray} {
                lappend found [list $name ( (]
            } else {
                lappend found [list $name " " ""]
            }
        }
        return $found
    }

    proc Namespaces {text} {
        set at [string last :: $text]
        if {$at < 0} {
            set parent ::
            set tail $text
        } else {
            set parent ::[string trimleft [string range $text 0 [expr {$at - 1}]] :]
            set tail [string range $text [expr {$at + 2}] end]
        }
        set found {}
        if {![namespace exists $parent]} {return $found}
        foreach ns [namespace children $parent [GlobQuote $tail]*] {
            lappend found [list [Typed $ns $text]:: "" ""]
        }
        return $found
    }

    proc Commands {text {procsOnly 0}} {
        set what [expr {$procsOnly ? "procs" : "commands"}]
        set found {}
        foreach c [uplevel #0 [list ::info $what [GlobQuote $text]*]] {
            lappend found [list [Typed $c $text] " " ""]
        }
        return $found
    }

    # Files and directories by globbing the text; "~" is expanded and kept as typed.
    proc Files {text files directories} {
        set user ""
        set expanded ""
        set rest $text
        if {[regexp {^(~[^/]*)(.*)$} $text -> user rest]} {
            if {[catch {file normalize $user} expanded]} {return {}}
        }
        set found {}
        foreach f [glob -nocomplain -- [GlobQuote $expanded$rest]*] {
            set word $f
            if {$user ne ""} {
                set word $user[string range $f [string length $expanded] end]
            }
            if {[file isdirectory $f]} {
                if {$directories} {lappend found [list $word / /]}
            } elseif {$files} {
                if {[catch {file type $f} type]} {set type file}
                if {$type in {characterSpecial blockSpecial}} {
                    lappend found [list $word " " %]
                } else {
                    lappend found [list $word " " ""]
                }
            }
        }
        return $found
    }

    proc ShellCommands {text} {
        if {[string first / $text] >= 0 || ![info exists ::env(PATH)]} {return {}}
        set separator [expr {$::tcl_platform(platform) eq "windows" ? ";" : ":"}]
        set found {}
        foreach dir [split $::env(PATH) $separator] {
            if {$dir eq ""} {continue}
            foreach f [glob -nocomplain -directory $dir -tails -- [GlobQuote $text]*] {
                set path [file join $dir $f]
                if {[file isfile $path] && [file executable $path]} {
                    lappend found [list $f " " *]
                }
            }
        }
        return $found
    }

    # Program words looked up through its commands; no answer gives no candidates.
    proc Ask {script} {
        if {[catch {uplevel #0 $script} result]} {return {}}
        return $result
    }

    proc Symbols {text} {
        set found {}
        foreach entry [Ask {silent symbols list -all}] {
            set name [lindex $entry 3]
            if {$name ne "" && [string match [GlobQuote $text]* $name]} {
                lappend found [list $name " " ""]
            }
        }
        return $found
    }

    proc Devices {} {
        if {[catch {uplevel #0 {silent info sys -l}} names]} {
            set names [Ask {silent info sys}]
        }
        return $names
    }

    # Device names, and once a device is followed by ":" its registers (device::register).
    proc Registers {text} {
        set found {}
        set colon [string first : $text]
        if {$colon < 0} {
            foreach d [Devices] {
                if {[string match [GlobQuote $text]* $d]} {lappend found [list $d "" ""]}
            }
            return $found
        }
        set device [string range $text 0 [expr {$colon - 1}]]
        foreach r [Ask [list silent info reg -l $device]] {
            set name [lindex $r 0]
            if {[string match [GlobQuote $text]* $name]} {lappend found [list $name " " ""]}
        }
        return $found
    }

    proc Gather {kind text} {
        switch -- $kind {
            variables {return [Variables $text]}
            arrays {return [Variables $text 1]}
            namespaces {return [Namespaces $text]}
            commands {return [Commands $text]}
            procs {return [Commands $text 1]}
            files {return [Files $text 1 0]}
            directories {return [Files $text 0 1]}
            shell {return [ShellCommands $text]}
            packages {return [Words [package names] $text]}
            interps {return [Words [interp slaves] $text]}
            symbols {return [Symbols $text]}
            registers {return [Registers $text]}
        }
        return {}
    }

    proc Words {words text} {
        set found {}
        foreach w $words {
            if {[string match [GlobQuote $text]* $w]} {lappend found [list $w " " ""]}
        }
        return $found
    }

    # The candidates of a rule's actions for the text.
    proc Actions {actions text rule} {
        variable kinds
        set found {}
        foreach action $actions {
            if {[string length $action] == 1 && [dict exists $kinds $action]} {
                foreach kind [dict get $kinds $action] {
                    lappend found {*}[Gather $kind $text]
                }
            } elseif {[regexp {^\[(.*)\]$} $action -> script]} {
                if {[catch {uplevel #0 $script} words]} {
                    return -code error "bad completion rule \"$rule\"."
                }
                lappend found {*}[Words $words $text]
            } elseif {[regexp {^D(.+)$} $action -> pattern]} {
                foreach d [Devices] {
                    if {[regexp -- $pattern $d] && [string match [GlobQuote $text]* $d]} {
                        lappend found [list $d "" ""]
                    }
                }
            } else {
                lappend found {*}[Words $action $text]
            }
        }
        return $found
    }

    # {offset actions} when the sub-rule applies to the word at position pos, else {}.
    proc Rule {rule words pos text} {
        set test [lindex $rule 0]
        switch -regexp -matchvar m -- $test {
            {^mp$} {
                set at [lindex $rule 1]
                if {![string is integer -strict $at] || $at < 0 || $at >= $pos} {return {}}
                set w [lindex $words $at]
                if {[lindex $w 0] ne "simple-word"} {return {}}
                if {![regexp -- [lindex $rule 2] [WordText $w]]} {return {}}
                return [Rule [lrange $rule 3 end] $words $pos $text]
            }
            {^C$} {
                set hits [regexp -all -inline -indices -- [lindex $rule 1] $text]
                if {![llength $hits]} {return {}}
                set offset [expr {[lindex $hits end 1] + 1}]
                return [list $offset [lrange $rule 2 end]]
            }
            {^c$} {
                if {[regexp -- [lindex $rule 1] $text]} {return [list 0 [lrange $rule 2 end]]}
            }
            {^n$} {
                if {$pos >= 1 &&
                    [regexp -- [lindex $rule 1] [WordText [lindex $words [expr {$pos - 1}]]]]} {
                    return [list 0 [lrange $rule 2 end]]
                }
            }
            {^N([0-9]*)$} {
                set k [lindex $m 1]
                if {$k eq ""} {set k 2}
                if {$pos >= $k &&
                    [regexp -- [lindex $rule 1] [WordText [lindex $words [expr {$pos - $k}]]]]} {
                    return [list 0 [lrange $rule 2 end]]
                }
            }
            {^p$} {
                if {[regexp -- "^(?:[lindex $rule 1])\$" $pos]} {
                    return [list 0 [lrange $rule 2 end]]
                }
            }
        }
        return {}
    }

    proc Entry {command} {
        variable completionPatterns
        foreach entry $completionPatterns {
            if {[regexp -- [lindex $entry 0] $command]} {return $entry}
        }
        return {}
    }

    # Candidates for the text when each kind of the function is asked.
    proc Candidates {words pos text} {
        if {$pos == 0} {
            return [concat [Commands $text] [Namespaces $text]]
        }
        set entry [Entry [WordText [lindex $words 0]]]
        foreach rule [lrange $entry 1 end] {
            set applies [Rule $rule $words $pos $text]
            if {[llength $applies]} {
                lassign $applies offset actions
                set found {}
                set head [string range $text 0 [expr {$offset - 1}]]
                foreach c [Actions $actions [string range $text $offset end] $rule] {
                    lset c 0 $head[lindex $c 0]
                    lappend found $c
                }
                return $found
            }
        }
        return {}
    }

    proc _matches {text} {
        lassign [parse $text] command cstart cend words
        set length [string length $text]
        if {![llength $words] || [lindex $words end 3] < $length} {
            set empty [list text "" $length $length {}]
            lappend words [list simple-word "" $length $length [list $empty]]
        }
        set pos [expr {[llength $words] - 1}]
        set word [lindex $words end]
        set last [lindex $word 4 end]
        set lastType [lindex $last 0]
        set lastText [lindex $last 1]

        if {$lastType eq "variable" && [lindex $last 3] == $length
                && ![string match "\$\{*\}" $lastText] && ![string match {*)} $lastText]} {
            set name [lindex $last 4 0]
            set parts [lrange [lindex $last 4] 1 end]
            if {[string first ( $lastText] >= 0 && ![string match "\$\{*" $lastText]} {
                # An array element: the index after "(".
                set start [expr {[lindex $name 3] + 1}]
                set index [string range $text $start end]
                set array [lindex $name 1]
                if {![uplevel #0 [list ::array exists $array]]} {
                    return -code error "\"$array\" isn't an array"
                }
                set found {}
                foreach e [uplevel #0 [list ::array names $array [GlobQuote $index]*]] {
                    lappend found [list $e ") " ""]
                }
                return [list $start $length {*}[lsort -unique -index 0 $found]]
            }
            set start [lindex $name 2]
            set prefix [string range $text $start end]
            set found [concat [Variables $prefix] [Namespaces $prefix]]
            set found [Widen $found $prefix [list Variables Namespaces]]
            return [list $start $length {*}[lsort -unique -index 0 $found]]
        }
        if {$lastType eq "text" && [lindex $last 3] == $length &&
            [string index $lastText end] eq "\$"} {
            set found [concat [Variables ""] [Namespaces ""]]
            return [list $length $length {*}[lsort -unique -index 0 $found]]
        }

        set start [lindex $word 2]
        set wordText [lindex $word 1]
        set first [string index $wordText 0]
        if {($first eq "\{" || $first eq "\"") && [lindex $word 3] == $length} {
            set inner [lindex $word 4 end]
            if {![llength $inner] || [lindex $inner 3] == $length} {incr start}
        }
        set prefix [string range $text $start end]
        set found [Candidates $words $pos $prefix]
        # "name:" also offers "name::" when that has candidates.
        if {[regexp {[^:]:$} $prefix] || $prefix eq ":"} {
            if {[llength [Candidates $words $pos $prefix:]]} {
                lappend found [list $prefix: "" ""]
            }
        }
        return [list $start $length {*}[lsort -unique -index 0 $found]]
    }

    proc Widen {found text kinds} {
        if {[regexp {[^:]:$} $text] || $text eq ":"} {
            set more {}
            foreach k $kinds {lappend more {*}[$k $text:]}
            if {[llength $more]} {lappend found [list $text: "" ""]}
        }
        return $found
    }

    proc matches {text} {
        lassign [parse $text] command cstart cend words
        set work $text
        set shift 0
        foreach word $words {
            set wend [lindex $word 3]
            if {$wend >= $cend} {break}
            set result [_matches [string range $work 0 [expr {$wend + $shift - 1}]]]
            if {[llength $result] > 2} {
                lassign $result s e
                set replacement [lindex $result 2 0]
                set work [string replace $work $s [expr {$e - 1}] $replacement]
                if {$e == $s} {
                    set head [string range $work 0 [expr {$s - 1}]]
                    set work $head$replacement[string range $work $s end]
                }
                incr shift [expr {[string length $replacement] - ($e - $s)}]
            }
        }
        set result [_matches $work]
        lassign $result s e
        return [list [expr {$s - $shift}] [expr {$e - $shift}] {*}[lrange $result 2 end]]
    }
}
)tcl";

}  // namespace

// Returns the engine text with its terminating NUL; the array has static storage, so the pointer
// needs no freeing and stays valid. The script's matches returns {start end candidate ...}, sorted
// and made unique by each candidate's first element. Before completing the last word, it replaces
// every earlier word that has candidates with its first candidate. It then moves the returned
// range back by the total length change. A text ending in "$" lists all variables and namespaces.
// "name:" also offers "name::" when that would have candidates.
const char *complete_engine_script() { return kEngine; }
