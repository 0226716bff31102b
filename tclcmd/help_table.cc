#include "tclcmd/help_table.h"

// clang-format off
const help_entry help_table[] = {
    {"ahb", "ahb", "[-f file] [length]", "Show the AHB bus trace",
     "Lists the newest transfers of the AHB bus trace, oldest first (30 unless a length is\n"
     "given): time, master, read or write, address and data, or [ERROR] for a failed transfer.\n"
     "-f writes the listing to the file instead of the console. A length that reads as a\n"
     "negative number shows the whole trace. The trace is off until \"ahb len\" gives it a "
     "length."},
    {"ahb", "ahb len", "<length>", "Set the AHB bus trace length",
     "Sets how many transfers the AHB bus trace keeps and empties it; 0 clears the trace and\n"
     "switches bus tracing off. A length that reads as a negative number asks for the largest\n"
     "trace. Without a length nothing changes."},
    {"batch", "batch", "<file> [args...]", "Execute a batch file of Ziro commands",
     "Runs the Tcl script in the file, with ::argv0 set to the file, ::argv to the further\n"
     "words and ::argc to their number (all three are restored afterwards). Before the file:\n"
     "-echo prints every command before it runs, -prefix <text> sets the text printed in front\n"
     "of each, -- ends the options. An error in the file ends it and is the command's error."},
    {"bload", "bload", "<file> [addr]", "Load a binary file into memory",
     "Loads the file as raw bytes at the address (a number or a symbol), by default at the\n"
     "start of the memory controller's RAM area."},
    {"bp", "bp", "<addr> [cpuX...] ",
     "Print or set breakpoints for a subset of the available CPUs.",
     "Without an address lists every breakpoint and watchpoint and returns them as a list of\n"
     "{id address mask type enabled cpus {symbol} {}}. With an address (a number, or a function\n"
     "name: a function that begins with a SAVE gets the breakpoint after it) sets a breakpoint\n"
     "on the processors named by the cpuX words (default: all) and returns its id. The two low\n"
     "bits of the address are ignored. A processor stops before it executes the instruction."},
    {"bp", "bp hard", "[addr|symbol] [cpuX...]", "Print or set breakpoints (the same as bp)",
     "The same as bp: every breakpoint is a hardware breakpoint."},
    {"bp", "bp delete", "[id]", "Delete a breakpoint or watchpoint",
     "Deletes the breakpoint or watchpoint with that id from every processor; without an id\n"
     "deletes every breakpoint and watchpoint. An id that does not exist is no error."},
    {"bp", "bp watch", "[-write] <addr> [cpuX...]", "Set a watchpoint",
     "Sets a watchpoint on the word at the address (a number or any symbol; the two low bits\n"
     "are ignored) for the processors named (default: all): a store to that word stops the\n"
     "processor after the store. The result is its id; breakpoints and watchpoints share one\n"
     "numbering. -write is accepted and changes nothing, as every watchpoint watches writes.\n"
     "Without an address lists breakpoints and watchpoints as bp does."},
    {"boot", "boot", "[addr] [count/time]", "Cold boot, i.e. restart, reset and start execution",
     "Restarts the simulation (time 0, processors and devices reset) and runs every processor\n"
     "from the reset address, or from the address given (two low bits cleared). Give -t in\n"
     "place of the address to give a duration without an address.\n"
     "A duration is a count of instructions, or a count followed by a time unit: c (clock\n"
     "cycles), us, ms, s, min, h or d of simulated time.\n"
     "Unlike run, boot does not set the system up as a boot loader would."},
    {"bopt", "bopt", "[0/1]", "Show or set the branch-always optimisation",
     "Without a value prints \"BA optimisation = <n>\"; with 0 or 1 switches the branch-always\n"
     "optimisation off or on first."},
    {"bt", "bt", "[cpuX...]", "Show the stack backtrace",
     "Prints the call stack of the current processor (or of each processor named), innermost\n"
     "frame first: frame number, program counter, stack pointer and the function with the\n"
     "offset into it. Register windows not yet saved to memory are read from the processor,\n"
     "leaf functions and trap handlers are followed, and the listing stops after 128 frames."},
    {"complete::parse", "complete::parse", "<text>",
     "Completion of a command line (used by the line editor)",
     "Returns the completions of the text before the cursor as {start end {word append display}\n"
     "...}; the line editor calls it for the Tab key. Reachable as ::program::complete::parse."},
    {"cont", "cont", "[count|time]", "Continue execution",
     "Continues the simulation where it stopped, until a breakpoint, a watchpoint, error mode,\n"
     "the program's exit, Ctrl-C or the end of the duration.\n"
     "A duration is a count of instructions, or a count followed by a time unit: c (clock\n"
     "cycles), us, ms, s, min, h or d of simulated time.\n"
     "The result is one signal name per processor."},
    {"cpu", "cpu", "[num]", "List the processors or select one",
     "Without a number lists the processors, whether each has started and which one is current.\n"
     "With a number makes that processor the current one, on which commands act when no cpuX\n"
     "word is given. The result is {current {started-flag ...}}."},
    {"cpu", "cpu active", "<num>", "Select the current processor",
     "Makes the processor the current one; fails for a processor that does not exist."},
    {"debug", "debug", "[level]", "Show or set the debug level",
     "Without a level prints \"Debug level = <n>\"; with one sets the verbosity of the "
     "simulator's\n"
     "messages first (1 and above shows the messages that need verbosity)."},
    {"dbgecho", "dbgecho", "[word]...", "Print the words to the console and the log only",
     "As echo, but the text bypasses the shell's output channel: it goes to the console and\n"
     "the log file even inside silent."},
    {"dbgon", "dbgon", "<flag>...", "Toggle device debug flags",
     "Toggles each named debug flag on every device whose flag prefix begins the name, for\n"
     "example ORBUX_ACC (UART register accesses), ORBUX_RX, ORBUX_TX, ORBUX_IRQ, NIVRA_ACC\n"
     "(interrupt controller) or KESTOR_ACC (timers). The devices then trace what the flag\n"
     "names. The device commands uart<n>_dbg, nivra<n>_dbg and kestor<n>_dbg do the same for\n"
     "one device."},
    {"dbgon", "dbgon list", "", "List the device debug flags",
     "The result is the debug flag names of every device."},
    {"dcache", "dcache print", "[cpuX...]", "Show the data cache contents",
     "Lists every way of the data cache (shown as a set) line by line: the line's address, its\n"
     "valid bits (one per word) and its words. With more than one cpuX word each processor's\n"
     "part begins with a header."},
    {"dcache", "dcache flush", "[addr|symbol] [cpuX...]", "Flush the data cache",
     "Without an address invalidates the whole data cache; with one, the line that holds the\n"
     "address (a number or a symbol)."},
    {"dcache", "dcache query", "<addr|symbol> [cpuX...]",
     "Show how the data cache answers an address",
     "Prints whether the address hits in the data cache (with the set and the word held),\n"
     "misses, or hits a line in which that word is not valid."},
    {"disassemble", "disassemble", "[addr] [count] [cpuX...]", "Disassemble memory",
     "Lists count instructions (default 16) from the address, or from the processor's PC\n"
     "without one: address, the instruction's bytes, its assembler text and the function that\n"
     "holds it. The address is translated by the processor's MMU. A negative count (or one that\n"
     "reads as negative, such as 4294967292) lists the instructions that end at the address.\n"
     "Without cpuX words the current processor is used; with them each processor named gets\n"
     "its own listing."},
    {"ep", "ep clear", "[cpuX...]", "Clear explicit entry points",
     "Forgets the explicit entry point of the processors named (default: all); run then starts\n"
     "them at their implicit start addresses."},
    {"ep", "ep", "[addr] [cpuX...]", "Show or set per-processor entry points",
     "Without an address prints each processor's explicit entry point, or the address run would\n"
     "start it at, and returns the list of start addresses. With a word-aligned address (a\n"
     "number or a symbol) sets the explicit entry point of the processors named (default: all)."},
    {"echo", "echo", "[word]...", "Print the words",
     "Prints the words separated by one blank, then a line feed."},
    {"echotrace", "echotrace", "[-prefix text] [--] <command> [args...]",
     "Run a command and print the commands it runs",
     "Runs the command one level up and prints every top-level command it executes, each after\n"
     "the prefix. Reachable as ::ziro::echotrace; batch -echo uses it."},
    {"event", "event", "", "Show the event queue",
     "Lists the queued events: id, callback, time and argument. The processors' steps and the\n"
     "simulator's own time guards are not listed."},
    {"exit", "exit", "[code]", "Exit the simulator",
     "Ends the program with the exit code (0 to 255; other values become 255). Without a code\n"
     "the program ends with 0, or with the code an earlier exit gave."},
    {"float", "float", "[-v] [cpuX...]", "Show the FPU registers",
     "Prints the FSR and each single register as bits and value, with the double registers\n"
     "beside them. -v also decodes the FSR fields and marks denormalised values with *."},
    {"gdb", "gdb", "[port]", "Start the GDB server",
     "Waits for GDB to connect on the TCP port (default 1234, or the port given, which is kept\n"
     "for later), then serves GDB's remote protocol: GDB loads, runs, steps and inspects the\n"
     "target. A disconnect returns to waiting for the next connection; a detach ends the\n"
     "command; Ctrl-C ends the wait. In GDB: target extended-remote localhost:1234."},
    {"gdb", "gdb reset", "", "Restart the target (from GDB)",
     "Restarts the simulated target while GDB is connected; GDB sends it as \"monitor gdb\n"
     "reset\". Outside a debugger session it fails with \"Not possible outside of GDB\"."},
    {"gdb", "gdb postload", "", "Prepare a run after GDB loaded an image",
     "Sets the target up for a run after GDB loaded the program, as run would; GDB sends it as\n"
     "\"monitor gdb postload\". Outside a debugger session it fails."},
    {"go", "go", "<addr> [count/time]", "Set PC on current CPU and continue simulation",
     "Sets the PC of the current processor to the address (two low bits cleared, nPC 4 above\n"
     "it) and continues without a restart, for the duration given.\n"
     "A duration is a count of instructions, or a count followed by a time unit: c (clock\n"
     "cycles), us, ms, s, min, h or d of simulated time."},
    {"help", "help", "[command|topic]", "Show help on commands",
     "Without a word lists every command with its short help, then the commands of the devices.\n"
     "With a command or topic shows its usage and description. \"help tcl\" lists the native Tcl\n"
     "commands, \"help <tcl command>\" shows its manual page and \"help tclinfo\" the manual page "
     "of\n"
     "Tcl's info command."},
    {"help", "help -list", "", "List the help topics",
     "The result is every help topic: the commands, the device commands and the native Tcl\n"
     "commands (the Tab completion of help uses it)."},
    {"hist", "hist", "[-v] [-f file] [length] [cpuX]",
     "Show instructions and bus transfers merged in time",
     "Lists the newest entries (30 unless a length is given) of the processor's instruction\n"
     "trace and of its bus's trace merged by time, oldest first. -v adds the register window and\n"
     "the function of each instruction; -f writes the listing to the file. One processor at a\n"
     "time. The traces are off until \"inst len\" and \"ahb len\" give them a length."},
    {"icache", "icache print", "[cpuX...]", "Show the instruction cache contents",
     "Lists every way of the instruction cache (shown as a set) line by line: the line's\n"
     "address, its valid bits (one per word) and its words. With more than one cpuX word each\n"
     "processor's part begins with a header."},
    {"icache", "icache flush", "[addr|symbol] [cpuX...]", "Flush the instruction cache",
     "Without an address invalidates the whole instruction cache; with one, the line that\n"
     "holds the address (a number or a symbol)."},
    {"icache", "icache query", "<addr|symbol> [cpuX...]",
     "Show how the instruction cache answers an address",
     "Prints whether the address hits in the instruction cache (with the set and the word\n"
     "held), misses, or hits a line in which that word is not valid."},
    {"info", "info reg", "[-v] [-l] [-u] [device|device::register|address]...",
     "Show device registers",
     "Lists the registers of every device, of the devices named, of single registers\n"
     "(device::register) or the register at an address, with their values. -v shows each\n"
     "register's fields, -u prints values in unsigned decimal, -l returns the listing as a Tcl\n"
     "list. info reg is a sub-command of Tcl's info."},
    {"info", "info sys", "", "Show the system and its devices",
     "Prints the system listing (every device with its address, description and name, then\n"
     "the current processor's cache and ancillary state registers) and returns the names of\n"
     "the devices that have registers. info sys is a sub-command of Tcl's info."},
    {"inst", "inst len", "<length> [cpuX...]", "Set the instruction trace length",
     "Sets how many executed instructions each processor named (default: all) keeps in its\n"
     "trace, and empties the trace; 0 clears the trace and switches tracing off. A length that\n"
     "reads as a negative number asks for the largest trace."},
    {"inst", "inst", "[-v] [-f file] [length] [cpuX...]", "Show the instruction trace",
     "Lists the newest executed instructions (30 unless a length is given), oldest first:\n"
     "completion time, PC, instruction word, its text and what it produced (results, address,\n"
     "TRAP, or whether a branch was taken). -v adds the register window and the function; -f\n"
     "writes the listing to the file and implies -v. A length that reads as a negative number\n"
     "lists the whole trace. For one processor the result is the trace as a list of\n"
     "{INST time pc instruction {values} trap}, unless 1000 or more entries were listed on the\n"
     "console (silent inst returns any number). Tracing is off until \"inst len\" gives the trace\n"
     "a length."},
    {"vorn", "vorn", "", "Display Vorn peripherals registers",
     "Prints the system listing of info sys: every device with its address, description and\n"
     "name, then the current processor's cache and ancillary state registers."},
    {"load", "load", "<file>...", "Load images into memory",
     "Loads each file (ELF, SPARC a.out, Motorola S-records, or raw binary data) into simulated\n"
     "memory together with its symbols. The entry point of the image becomes the start address\n"
     "of run. A file that cannot be loaded ends the command with an error."},
    {"mcfg1", "mcfg1", "[value]", "Show or set the reset value of memory configuration register 1",
     "Without a value prints the user reset value of mcfg1, or that it is not set. With a\n"
     "value stores it; the register itself does not change. run writes it into mcfg1 when it\n"
     "sets the system up as a boot loader would, as the start-up option -mcfg1 does."},
    {"mcfg2", "mcfg2", "[value]", "Show or set the reset value of memory configuration register 2",
     "Without a value prints the user reset value of mcfg2, or that it is not set. With a\n"
     "value stores it; the register itself does not change. run writes it into mcfg2 when it\n"
     "sets the system up as a boot loader would, as the start-up option -mcfg2 does."},
    {"mcfg3", "mcfg3", "[value]", "Show or set the reset value of memory configuration register 3",
     "Without a value prints the user reset value of mcfg3, or that it is not set. With a\n"
     "value stores it; the register itself does not change. run writes it into mcfg3 when it\n"
     "sets the system up as a boot loader would, as the start-up option -mcfg3 does."},
    {"mem", "mem", "[opts] <addr> [count]", "Display memory at a given address",
     "Dumps count bytes (default 64) of physical memory from the address (a number or a\n"
     "symbol) as 32-bit words with their ASCII text, and returns the words as a list.\n"
     "Options: -ascii returns the bytes as text, -cstr the text up to the first NUL, -hex\n"
     "and -x return the words in hexadecimal (-x with 0x), -bsize <n> reads blocks of n bytes,\n"
     "-asi <n> reads words through the current processor's alternate address space n, -- ends\n"
     "the options. memh and memb show half-words and bytes."},
    {"memh", "memh", "[opts] <addr> [count]", "Display memory as 16-bit half-words",
     "As mem, with 16-bit half-words."},
    {"memb", "memb", "[opts] <addr> [count]", "Display memory as bytes",
     "As mem, with bytes."},
    {"vmem", "vmem", "[opts] <addr> [count]", "Display memory at a virtual address",
     "As mem, at a virtual address that the current processor's MMU translates. vmemh and\n"
     "vmemb show half-words and bytes."},
    {"vmemh", "vmemh", "[opts] <addr> [count]", "Display memory at a virtual address as half-words",
     "As vmem, with 16-bit half-words."},
    {"vmemb", "vmemb", "[opts] <addr> [count]", "Display memory at a virtual address as bytes",
     "As vmem, with bytes."},
    {"mmu", "mmu", "[cpuX...]", "Show the MMU state",
     "Prints for each processor whether the MMU is on, the control register, the context, the\n"
     "context table pointer with the table's physical address, and the fault status and fault\n"
     "address registers (read without clearing them)."},
    {"mmu", "mmu ctrl", "[value] [cpuX...]", "Show or write the MMU control register",
     "Writes the value, when one is given, to the MMU control register as software does\n"
     "through ASI 0x19 (bit 0 enables the MMU, bit 1 selects no-fault mode), then prints the\n"
     "register."},
    {"mmu", "mmu ctx", "[value] [cpuX...]", "Show or set the MMU context",
     "Sets the context number to the low 8 bits of the value, when one is given, then prints it."},
    {"mmu", "mmu ctxptr", "[value] [cpuX...]", "Show or set the context table pointer",
     "Sets the context table pointer to the value with its low 6 bits cleared, when one is\n"
     "given, then prints it with the context table's physical address (the pointer shifted\n"
     "left by 4)."},
    {"mmu", "mmu debug", "[value] [cpuX...]", "Set the MMU trace level",
     "Sets the MMU model's trace level: 1 and above prints faults, 2 and above PTE write-backs,\n"
     "3 and above every table walk and TLB allocation."},
    {"mmu", "mmu tlb", "[cpuX...]", "Show the TLBs",
     "Lists the 16 entries of the instruction TLB and of the data TLB: context, address, mask\n"
     "and PTE of each valid entry."},
    {"mmu", "mmu table", "[-v] [ctx] [cpuN]", "Show the page tables of a context",
     "Walks the page tables of the context (default: the current one) from the context table\n"
     "and lists each mapped range: virtual range, physical range, rights (c when cacheable,\n"
     "then the supervisor and the user rights) and the number of 4 KiB pages. Consecutive pages\n"
     "with equal rights are merged unless -v is given. The result is the list of ranges, each\n"
     "{virtual-first virtual-last physical-first physical-last rights pages}."},
    {"nolog", "nolog", "<command> [args...]", "Run a command without logging its output",
     "Runs the command one level up; nothing it prints goes to the log file. Its result is the\n"
     "command's result."},
    {"open", "open", "<file> [access] [permissions]", "Open a file or a command pipeline",
     "Tcl's open: opens the file (or runs the pipeline after \"|\") and returns its channel.\n"
     "The access is r, r+, w, w+, a or a+, or a list of RDONLY, WRONLY, RDWR, APPEND, CREAT,\n"
     "EXCL, NOCTTY, NONBLOCK and TRUNC; the permissions are those of a new file. Ctrl-C ends\n"
     "the wait for the other end of a FIFO."},
    {"package", "package", "<subcommand> [args...]", "Tcl's package command",
     "Tcl's package command (see \"help package\" in the Tcl manual: help tcl). While it runs,\n"
     "load and package are Tcl's own; the program's load command loads images."},
    {"perf", "perf", "[cpuX...]", "Show performance statistics",
     "Prints the cycles and instructions since the statistics were last reset, the cycles per\n"
     "instruction, the MOPS, MIPS and MFLOPS at the system frequency, the cache hit rates, the\n"
     "simulated time, the processor utilisation and the simulator's own speed. Without cpuX\n"
     "words the figures are merged over every started processor."},
    {"perf", "perf reset", "", "Reset the performance statistics",
     "Starts the statistics afresh: cycles, instructions, idle time, cache counters and host "
     "time."},
    {"printmemcfg2", "printmemcfg2", "", "Show the SDRAM settings",
     "Prints the SDRAM settings that the memory controller decodes from mcfg2 and mcfg3."},
    {"profile", "profile enable", "[period]", "Enable the sampling profiler",
     "Starts sampling every period clock cycles (default 1000): each sample counts every\n"
     "function on the call stack of each running processor once. Needs the symbols of a loaded\n"
     "image. A restart of the simulation starts the counts afresh; loading an image stops\n"
     "profiling. \"profile on\" does the same; the start-up option -pr enables profiling with\n"
     "the period 1000."},
    {"profile", "profile disable", "", "Disable the sampling profiler",
     "Stops sampling; the profile collected so far stays. \"profile off\" does the same."},
    {"profile", "profile", "[num] [cpuX...]", "Show the sampling profile",
     "Lists the functions by the share of samples in which they were on the stack, largest\n"
     "first, at most num rows. Nested functions count in every sample they are active in, so\n"
     "the shares add up to more than 100. Without cpuX words the profile is merged over the\n"
     "processors that ran; <not started> is the share of samples taken before a processor\n"
     "started. Profiling is enabled with \"profile enable\"."},
    {"quit", "quit", "", "Exit the simulator",
     "Ends the program with the exit code 0, or with the code an earlier exit gave."},
    {"reg", "reg", "[reg_name [val]|window]... [cpuX]", "Show/set CPU registers (or windows)",
     "Without names prints the current window's registers with PSR, WIM, TBR, Y, PC and nPC.\n"
     "Names show their values and a name followed by a value sets it: g0-g7, o0-o7, l0-l7,\n"
     "i0-i7, sp, fp, psr, wim, tbr, y, pc, npc, fsr, f0-f31 (floats), d0-d15 (doubles), and\n"
     "w<n><reg> for a register of window n; wN shows window N. The result is the list of the\n"
     "values shown. A cpuX word at the end selects the processor."},
    {"reset", "reset", "", "Reset the simulation",
     "Restarts the simulation: time 0, processors and devices reset, the processors at the\n"
     "reset address. Memory keeps its contents."},
    {"run", "run", "[addr] [count/time]", "Restart, reset, initialize and start execution",
     "Restarts the simulation, sets the system up as a boot loader would (memory configuration\n"
     "registers, stack pointers, the processors' entry points: see mcfg1, stack and ep), then\n"
     "runs from the image's entry point, or from the address given, for the duration given.\n"
     "Give -t in place of the address to give a duration without an address.\n"
     "A duration is a count of instructions, or a count followed by a time unit: c (clock\n"
     "cycles), us, ms, s, min, h or d of simulated time."},
    {"shell", "shell", "<program> [args...]", "Run a host program",
     "Runs the program on the host with the arguments (no shell interprets them) and prints\n"
     "its output."},
    {"silent", "silent", "<command> [args...]", "Run a command without showing its output",
     "Runs the command one level up; what it prints is neither shown nor logged, while its\n"
     "result stays, so that scripts can use the results of listing commands quietly."},
    {"source", "source", "[-encoding name] <file>", "Evaluate a file as a Tcl script",
     "Tcl's source: runs the script in the file where the command stands (-encoding names the\n"
     "file's encoding); a return ends the file, an error tells the file's line. The file is a\n"
     "regular file, a pipe, a FIFO or a device of at most 8 MiB, never a folder; Ctrl-C ends\n"
     "the wait for a FIFO's writer or a pipe's data."},
    {"sourcebase", "sourcebase", "[dir|clean]", "Show or extend the source folders",
     "Without a word lists the folders searched for source files (the start-up option\n"
     "-sourcebase gives them too); with a folder adds it; \"clean\" empties the list. Source\n"
     "lines are shown in the disassembly window while stepping after \"ziro set c=1\" and\n"
     "\"ziro set l=1\"."},
    {"stack", "stack", "[addr|symbol] [cpuX...]", "Show or set the initial stack pointer",
     "With an address sets the stack pointer that run gives the processor (the current one, or\n"
     "those named); without one prints it. The start-up option -stack sets the same value;\n"
     "without one run uses the top of RAM."},
    {"stack", "stack clear", "[cpuX...]", "Forget the initial stack pointer",
     "Forgets the stack pointer set for the processors, so that run uses the top of RAM."},
    {"step", "step", "[-v] [count|time]", "Step one or more instructions",
     "Runs one instruction, or count instructions, or for a duration, and prints every\n"
     "instruction executed; -v prints more of each.\n"
     "A duration is a count of instructions, or a count followed by a time unit: c (clock\n"
     "cycles), us, ms, s, min, h or d of simulated time. With the start-up option -set a=<n>\n"
     "the disassembly window around the PC follows."},
    {"symbols", "symbols", "<file>", "Load symbols from a file",
     "Loads the symbols of the image file (the memory is not changed); they name functions in\n"
     "listings and serve as addresses in commands."},
    {"symbols", "symbols clear", "", "Drop all symbols",
     "Forgets the symbols of the loaded image; profiling stops."},
    {"symbols", "symbols list", "[-all]", "List the symbols",
     "Prints every symbol with its address and returns them as a list of {address x x name}."},
    {"symbols", "symbols lookup", "<symbol>", "Look up the address of a symbol",
     "Prints and returns the address of the symbol; fails when there is no such symbol."},
    {"thread", "thread", "info | regs|bt|show [id]", "Show the target's operating-system threads",
     "For targets that run an operating system the simulator knows (RTEMS): \"thread info\"\n"
     "lists the threads, \"thread regs\", \"thread bt\" and \"thread show\" show the registers, "
     "the\n"
     "backtrace or the task of a thread (default: the current one)."},
    {"version", "version", "", "Print the Ziro version and build date",
     "Prints the program's name, its version and the date it was built."},
    {"vwmem", "vwmem", "<addr> <val>...", "Write words at a virtual address",
     "Writes each value as a 32-bit word from the virtual address on, translated by the\n"
     "current processor's MMU."},
    {"vwmems", "vwmems", "<addr|symbol> <string> [cpuX]", "Write a string at a virtual address",
     "Writes the string and its terminating NUL from the virtual address on, translated by the\n"
     "processor's MMU; fails when a page is not mapped."},
    {"walk", "walk", "<address|symbol> [cpuX...]", "Show the MMU table walk of an address",
     "Shows whether the data and instruction TLBs hold the address, then walks the page tables\n"
     "level by level: each table entry read, and the physical address with its rights."},
    {"wmem", "wmem", "[-asi asi] <addr> <val>...", "Write words to memory",
     "Writes each value as a 32-bit word at the physical address and on; with -asi through the\n"
     "current processor's alternate address space."},
    {"wmemh", "wmemh", "<addr> <val>...", "Write half-words to memory",
     "Writes the low 16 bits of each value as a half-word at the physical address and on."},
    {"wmemb", "wmemb", "<addr> <val>...", "Write bytes to memory",
     "Writes the low 8 bits of each value as a byte at the physical address and on."},
    {"wmems", "wmems", "<addr|symbol> <string>", "Write a string to memory",
     "Writes the string and its terminating NUL at the physical address and on."},
    {"xwmem", "xwmem", "<asi> <addr> <val>", "Write a word through an address space identifier",
     "Stores the value as a word at the address through the current processor's alternate\n"
     "address space asi (as the lda and sta instructions reach it)."},
    {"ziro", "ziro", "<command> [argument]...", "Run one of the program's command words",
     "Runs one of the command words: cont, debug, bopt, echo, dbgecho, sourcebase, float, go,\n"
     "boot, load, bload, vorn, vwmem, reg, reset, event, run, xwmem, wmem, wmemb, wmemh, step,\n"
     "set, version, bt, printmemcfg2, thread. Any prefix selects the first word it begins.\n"
     "Most words are also commands of their own, and unknown commands go to ziro.\n"
     "\"ziro set <x>=<n>\" sets the display settings: a (disassembly window lines after a step),\n"
     "c (show source lines), i (source indentation), l (show source locations) and t."},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
// clang-format on
