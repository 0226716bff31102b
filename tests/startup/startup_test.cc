// Start-up options through the phased parse as the program runs it: the option list and
// help texts, the error texts, the configuration and rc files, and every option reaching
// the setting it names.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpu_config.h"
#include "core/display_settings.h"
#include "core/fpu.h"
#include "core/output.h"
#include "core/services.h"
#include "core/source_lines.h"
#include "debug/os_thread_settings.h"
#include "frontend/config.h"
#include "frontend/startup_state.h"
#include "lib/ui/console/program_env.h"
#include "lib/util/varmgr.h"
#include "libloader/gdb/gdb_settings.h"
#include "system/amba_bus.h"
#include "system/cache.h"
#include "system/cpu_memory.h"
#include "system/devices/irqctrl.h"
#include "system/devices/mctrl.h"
#include "system/devices/serial_port.h"
#include "system/devices/timer.h"
#include "system/devices/uart.h"
#include "system/machine.h"
#include "system/mmu.h"
#include "system/vorn3.h"
#include "tests/startup/startup_fixture.h"

namespace startup_test {
namespace {

// The exact list every help word prints, sorted by option name. The descriptions for -banks,
// -ramwidth and -romwidth are blank, and the trailing space after the -asi1allocate text is part
// of the expected output.
const char kOptionList[] =
    "Usage: ziro [options]\n"
    "Options:\n"
    "  -asi1allocate [0|1]       Makes ASI 1 reads allocate cache lines \n"
    "  -banks <1|2|4>            \n"
    "  -batch [0|1]              Enables batch mode\n"
    "  -bmthreads                Force bare metal thread support.\n"
    "  -bopt [0|1]               Enables idle-loop optimisation\n"
    "  -bp [0|1]                 Enables emulation of Vorn3/4 branch prediction\n"
    "  -bus_ov [0|1]             Allow modules to override Ziro models on the bus\n"
    "  -bz [0|1]                 Halt execution on all traps outside a limited set of traps.\n"
    "  -c <file>                 Reads commands from file and executes them at startup.\n"
    "  -cas [0|1]                Enable emulation of the CASA instruction\n"
    "  -cfg <file|none>          Read configuration options from given or no file.\n"
    "  -dlock [0|1]              Enable data cache line locking. Default is disabled.\n"
    "  -drepl <rnd|lru|lrr>      Sets the replacement algorithm for the Vorn data cache.\n"
    "  -dsets <sets>             Defines the number of sets in the Vorn data cache.\n"
    "  -e <command(s)>           Run commands(s) at start-up\n"
    "  -eclipse [0|1]            Enable special handling for GDB connections from Eclipse.\n"
    "  -ext <irqnr>              Set up extended interrupts with given extended IRQ number.\n"
    "  -fast_uart                Run UARTs at infinite speed.\n"
    "  -freq <system clock>      Sets the simulated system clock in MHz.\n"
    "  -gdb [port]               Listen for GDB connection directly at start-up.\n"
    "  -gdbaddr <address>        Set the IPv4 address the GDB server listens on\n"
    "  -gdbuartfwd [0|1]         Forward UART output to GDB when being connected over GDB.\n"
    "  -help [<flag>]            Display this help or more information on a specific flag\n"
    "  -ilock [0|1]              Enable instruction cache line locking.\n"
    "  -irepl <rnd|lru|lrr>      Sets the replacement algorithm for the Vorn instruction cache.\n"
    "  -isets <sets>             Defines the number of sets in the Vorn instruction cache.\n"
    "  -log <file>               Log the console output to filename.\n"
    "  -mac [0|1]                Enable Vorn MAC instructions.\n"
    "  -mcfg1 <value>            Set the reset value of memory configuration register 1\n"
    "  -mcfg2 <value>            Set the reset value of memory configuration register 2\n"
    "  -mcfg3 <value>            Set the reset value of memory configuration register 3\n"
    "  -merulus [0|1]            Adds AHB status register support.\n"
    "  -mflat [0|1]              Make GDB server handle applications compiled with -mflat.\n"
    "  -mmu [0|1]                Enable MMU support\n"
    "  -mul <value>              Set instruction cost of smul/umul to value.\n"
    "  -nb [0|1]                 Do not break on error exceptions when debugging through GDB.\n"
    "  -ni [0|1]                 Prevent the GDB server from acting as boot loader.\n"
    "  -nofpu [0|1]              Disables the FPU to emulate a system without FPU.\n"
    "  -nosram                   Disable SRAM on startup\n"
    "  -nothreads                Disable threads support.\n"
    "  -nov8 [0|1]               Disable SPARC V8 MUL/DIV instructions.\n"
    "  -nrtimers <number>        Adds support for more than 2 timers (in one timer unit).\n"
    "  -numcpus <value>          Set number of CPUs.\n"
    "  -nwin <number>            Defines the number of register windows in the processor.\n"
    "  -port <port>              Set port number for GDB communication\n"
    "  -pr [0|1]                 Enable profiling automatically at startup.\n"
    "  -qvfpu                    Emulate the QVFPU floating point unit.\n"
    "  -qvfpulite                Emulate the QVFPU-lite floating point unit (Vorn3/4).\n"
    "  -ramwidth <8|16|32>       \n"
    "  -rfpart [0|1]             Enable register window partitioning support.\n"
    "  -romwidth <8|16|32>       \n"
    "  -rtems <version>          Override auto-detected RTEMS version for thread support.\n"
    "  -sametimerirq [0|1]       Force the IRQ number to be the same for all timers.\n"
    "  -stack <addr>             Set initial stack pointer.\n"
    "  -strict_reset             Do strict resets for memory controllers\n"
    "  -swbp [0|1]               Enable use of software breakpoints for GDB breakpoints\n"
    "  -sym <file>               Read symbols from file.\n"
    "  -timerirqbase <number>    Set the IRQ number of the subtimer.\n"
    "  -u [index]                Set up which UART, if any, is connected to stdin/stdout.\n"
    "  -uart0 <device>           This option connects UART0 to a serial device.\n"
    "  -uart1 <device>           This option connects UART1 to a serial device.\n"
    "  -uart_fs <depth>          Set UART FIFO depth in characters\n"
    "  -uout [index]             Set up an UART to be connected to stdout, with no input.\n"
    "  -upcounter [0|1]          Enables upcounter registers (ASR22/23).\n"
    "  -v                        Verbose output\n"
    "  -vv                       Very verbose output\n";

// Each help word prints only the list and exits with status 0, even after a valid "-freq 40". It
// also works when it comes from a -cfg file, where the file's "-v" has already switched on the
// cfgfile and cmdline lines.
TEST_F(Startup, EveryHelpWordListsTheOptionsAndEndsWithStatusZero) {
  for (const char *word : {"-help", "--help", "-h", "/?"}) {
    auto r = start({"-freq", "40", word});
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_EQ(r.output, kOptionList) << word;
  }
  // From the configuration file too, after the log lines of "-v".
  write_home_file("help.cfg", "-v -help");
  auto r = start({"-cfg", home_path("help.cfg")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "cfgfile: -v -help\ncmdline: ziro -cfg " + home_path("help.cfg") + "\n" + kOptionList);
  // A flag after the help word asks for that flag's help, in whichever phase knows it.
  r = start({"-help", "-v"});
  EXPECT_EQ(r.output, "-v:\nVerbose output\n");
}

// One flag's help prints "flag:", its long text and, for options that take a value, a Syntax line;
// -nothreads and -v have none. Words without an entry get "No help available", including -logfile
// and -nommu, which other tests show the parser accepts.
TEST_F(Startup, HelpOfOneOption) {
  struct {
    const char *flag;
    const char *text;
  } cases[] = {
      {"-isets",
       "-isets:\nDefines the number of sets in the Vorn instruction cache.\nAllowed values are "
       "1(default) - 4.\n\n\nSyntax: -isets <sets>\n"},
      {"-e",
       "-e:\nExecutes command(s) at simulator startup. This is run through\nZiro's Tcl "
       "interpreter and thus does not not need to be a\nsingle command. For example, a string "
       "containing semicolon\nseparated commands can be specified and will then run in\n"
       "sequence.\n\nSee also the -c option on how to specify commands in a file.\nMultiple -e "
       "and/or -c options can be given and will be evaluated\nin order.\n\n\nSyntax: -e "
       "<command(s)>\n"},
      {"-log",
       "-log:\nLog the console output to filename. If filename is preceded by\n\xE2\x80\x98+"
       "\xE2\x80\x99 output is appended.\n\n\nSyntax: -log <file>\n"},
      {"-cas", "-cas:\nEnable emulation of the CASA instruction.\n\nSyntax: -cas [0|1]\n"},
      {"-upcounter",
       "-upcounter:\nEnables upcounter registers (ASR22/23).\n\nSyntax: -upcounter [0|1]\n"},
      {"-nothreads", "-nothreads:\nDisable threads support.\n"},
      {"-v", "-v:\nVerbose output\n"},
      {"-cfg",
       "-cfg:\nReads extra configuration options from given file. If file name\nis \"none\" it "
       "will disable config file parsing. Options from the\ncommand line options will override "
       "the options specified in the\nconfig file.\n\n\nSyntax: -cfg <file|none>\n"},
      {"-banks", "-banks:\n\nSyntax: -banks <1|2|4>\n"},
      {"-uart1",
       "-uart1:\nThis option connects UART1 to a serial device. See also -u X\nthat is used to "
       "connect a UART to stdin/stdout.\n\n\nSyntax: -uart1 <device>\n"},
      {"nosuch", "No help available for argument nosuch\n"},
      {"-logfile", "No help available for argument -logfile\n"},
      {"-nommu", "No help available for argument -nommu\n"},
  };
  for (const auto &c : cases) {
    auto r = start({"-help", c.flag});
    EXPECT_EQ(r.status, 0) << c.flag;
    EXPECT_EQ(r.output, c.text) << c.flag;
  }
}

// Every case ends with status 1 and exactly this text. A leading minus makes -isets fail as "not a
// valid integer" but -gdb as "out of range". -freq rejects 0, negatives, inf, nan and 5e9 as out
// of range, and "fast" as not a float. -timerirqbase prints its own check line before "Error
// parsing arguments". -sym looks for the file in the home folder because the child changed into
// it. -set and -log errors carry no help hint.
TEST_F(Startup, ErrorTexts) {
  write_home_file("exists.sym", "");
  struct {
    std::vector<std::string> args;
    const char *text;
  } cases[] = {
      {{"-isets", "5"},
       "-isets argument 5: Argument value out of range\n"
       "Start Ziro with -help -isets for more information\n"},
      {{"-isets", "-1"},
       "-isets argument -1: Argument is not a valid integer\n"
       "Start Ziro with -help -isets for more information\n"},
      {{"-foo"}, "-foo: Unknown option\nStart Ziro with -help to list all available options\n"},
      {{"-5"}, "-5: Unknown option\nStart Ziro with -help to list all available options\n"},
      {{"-rtems", "49"},
       "-rtems argument 49: Argument not in valid set of arguments\n"
       "Start Ziro with -help -rtems for more information\n"},
      {{"-cfg"}, "-cfg: Missing arguments\nStart Ziro with -help -cfg for more information\n"},
      {{"-e"}, "-e: Missing arguments\nStart Ziro with -help -e for more information\n"},
      {{"-freq", "0"},
       "-freq argument 0: Argument value out of range\n"
       "Start Ziro with -help -freq for more information\n"},
      {{"-freq", "-50"},
       "-freq argument -50: Argument value out of range\n"
       "Start Ziro with -help -freq for more information\n"},
      {{"-freq", "inf"},
       "-freq argument inf: Argument value out of range\n"
       "Start Ziro with -help -freq for more information\n"},
      {{"-freq", "5e9"},
       "-freq argument 5e9: Argument value out of range\n"
       "Start Ziro with -help -freq for more information\n"},
      {{"-freq", "nan"},
       "-freq argument nan: Argument value out of range\n"
       "Start Ziro with -help -freq for more information\n"},
      {{"-freq", "fast"},
       "-freq argument fast: Argument is not a valid float\n"
       "Start Ziro with -help -freq for more information\n"},
      {{"-mul", "0"},
       "-mul argument 0: Argument value out of range\n"
       "Start Ziro with -help -mul for more information\n"},
      {{"-port", "65536"},
       "-port argument 65536: Argument value out of range\n"
       "Start Ziro with -help -port for more information\n"},
      {{"-gdb", "-5"},
       "-gdb argument -5: Argument value out of range\n"
       "Start Ziro with -help -gdb for more information\n"},
      {{"-gdb", "70000"},
       "-gdb argument 70000: Argument value out of range\n"
       "Start Ziro with -help -gdb for more information\n"},
      {{"-numcpus", "5"},
       "-numcpus argument 5: Argument value out of range\n"
       "Start Ziro with -help -numcpus for more information\n"},
      {{"-nwin", "33"},
       "-nwin argument 33: Argument value out of range\n"
       "Start Ziro with -help -nwin for more information\n"},
      {{"-drepl", "fifo"},
       "-drepl argument fifo: Argument not in valid set of arguments\n"
       "Start Ziro with -help -drepl for more information\n"},
      {{"-banks", "3"},
       "-banks argument 3: Argument not in valid set of arguments\n"
       "Start Ziro with -help -banks for more information\n"},
      {{"-timerirqbase", "40"},
       "Timer interrupt 40 is not valid: it must lie between 1 and 31\n"
       "-timerirqbase: Error parsing arguments\n"
       "Start Ziro with -help -timerirqbase for more information\n"},
      {{"-sym", "missing.sym"}, "-sym argument missing.sym: File not found\n"},
      {{"-sym", "exists.sym", "-set", "q=1"}, "Unknown option q\n"},
      {{"-set", "a1"}, "Syntax error: a1\n"},
      {{"-set", "a=x"}, "Cannot parse integer x\n"},
      {{"-log", "no/such/folder/log.txt"},
       "Unable to open logfile no/such/folder/log.txt: No such file or directory\n"},
      {{"-uart2", "/dev/null"},
       "-uart2: Unknown option\nStart Ziro with -help to list all available options\n"},
      // "-v" takes the word after "-e" first: word stealing across phases.
      {{"-e", "-v"},
       "cmdline: ziro -e -v\n-e: Missing arguments\nStart Ziro with -help -e for more "
       "information\n"},
  };
  // The first word labels a failing case.
  for (const auto &c : cases) {
    auto r = start(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.output, c.text) << c.args[0];
  }
}

// Prints the settings the main table and the system tables reach.
void print_settings() {
  // Each line groups settings by the table that owns them. The same lines serve the default test
  // and the all-options test, so a changed field shows up in both.
  std::printf("icache ways=%u lock=%u repl=%u\n", icache_config().ways, icache_config().lock,
              icache_config().replacement);
  std::printf("dcache ways=%u lock=%u repl=%u\n", dcache_config().ways, dcache_config().lock,
              dcache_config().replacement);
  std::printf("mmu=%u asi1allocate=%u tlbdispos=%u\n", memory_config().mmu_present,
              memory_config().asi1allocate, mmu_td_position());
  std::printf("freq=%g mul=%d verbose=%d\n", sim_configuration().system_mhz,
              core_config().mul_cycles, core_config().verbose);
  std::printf("cas=%d nofpu=%d nov8=%d mac=%d sparclite=%d rfpart=%d upcounter=%d bp=%d\n",
              core_config().cas, core_config().nofpu, core_config().nov8, core_config().mac,
              core_config().sparclite, core_config().rfpart, core_config().upcounter,
              core_config().branch_predict);
  std::printf("nb=%d bz=%d intdbg=%d bopt=%d\n", core_config().no_break_on_trap,
              core_config().break_on_error, core_config().intdbg, ba_optimisation());
  std::printf("mexc=%u override=%u merulus=%u\n", bus_config().mexc, bus_config().override_mode,
              vorn3_config().merulus_count);
  std::printf("gdb port=%u start=%d swbp=%d flat=%u exit=%d fwd=%d eclipse=%d aout=%d ni=%d\n",
              gdb_link_config.port, startup_config.gdb_port, gdb_link_config.swbp,
              vorn3_config().gdb_flat_windows, gdb_link_config.gdbexit,
              gdb_link_config.uart_forward, gdb_link_config.eclipse, gdb_link_config.aout,
              gdb_link_config.no_init);
  std::printf("threads off=%d bare=%d rtems=%d amp=%d\n", os_threads_config.nothreads,
              os_threads_config.bmthreads, os_threads_config.rtems_version,
              os_threads_config.rtems_amp);
  std::printf("batch=%d pr=%d fpu=%d cmdbg=%d nosymbols=%d wrst=%d wrp=%d\n",
              startup_config.batch_mode, startup_config.profiling, startup_config.fpu_model_flag,
              startup_config.cmdbg, startup_config.nosymbols, startup_config.wrst,
              startup_config.wrp);
  std::printf("timer shared=%u count=%u irq=%u ext=%u\n", timer_units()[0].shared_irq,
              timer_units()[0].count, timer_units()[0].irq, nivra_main().ext_line);
  // cpu_array()[1] is the second CPU, whose stack_init -stack sets. UART 0 and UART 15 both report
  // the -uart_fs depth.
  std::printf("cpus=%d nwin=%u stack=0x%x uart stdio=%d out-only=%u fifo=%u,%u fast=%d\n",
              cpu_count(), vorn3_config().nwindows, cpu_array()[1].stack_init,
              vorn3_config().uart_stdio_index, vorn3_config().uart_stdout_only,
              uart_configs()[0].fifo_depth, uart_configs()[15].fifo_depth, uart_fast_mode());
  std::printf("memctrl banks=%u ramwidth=%u romwidth=%u nosram=%u strict=%u mcfg2=0x%x/%u\n",
              memctrl_main().config.sram_banks, memctrl_main().config.ram_width,
              memctrl_main().config.prom_width, memctrl_main().config.nosram,
              memctrl_main().config.strict_reset, memctrl_main().config.user_mcfg[1],
              memctrl_main().config.user_mcfg_set[1]);
  // Zero-initialised so a letter display_setting_get does not fill still prints as 0.
  int32_t a = 0, c = 0, i = 0, l = 0, t = 0;
  display_setting_get('a', &a);
  display_setting_get('c', &c);
  display_setting_get('i', &i);
  display_setting_get('l', &l);
  display_setting_get('t', &t);
  std::printf("set a=%d c=%d i=%d l=%d t=%d sourcebase=%d:%s\n", a, c, i, l, t, source_dir_count(),
              source_dir_count() ? source_dir_at(0) : "");
  const char *uart1 = serial_port_device(1);
  std::printf("uart1=%s sym=%s images=%zu\n", uart1 ? uart1 : "(none)",
              symbol_file_name ? symbol_file_name : "(none)", image_files.size());
}

// Nothing in the fresh home folder and no options, so no log lines come before the settings. These
// are the values the all-options test has to change.
TEST_F(Startup, DefaultsWithoutOptions) {
  auto r = start({}, print_settings);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "icache ways=1 lock=0 repl=1\n"
            "dcache ways=1 lock=0 repl=1\n"
            "mmu=1 asi1allocate=1 tlbdispos=15\n"
            "freq=50 mul=4 verbose=0\n"
            "cas=1 nofpu=0 nov8=0 mac=0 sparclite=0 rfpart=0 upcounter=0 bp=0\n"
            "nb=0 bz=0 intdbg=0 bopt=0\n"
            "mexc=1 override=0 merulus=0\n"
            "gdb port=0 start=0 swbp=0 flat=0 exit=0 fwd=0 eclipse=0 aout=0 ni=0\n"
            "threads off=0 bare=0 rtems=-1 amp=0\n"
            "batch=0 pr=0 fpu=0 cmdbg=0 nosymbols=0 wrst=0 wrp=0\n"
            "timer shared=0 count=2 irq=8 ext=0\n"
            "cpus=2 nwin=8 stack=0x0 uart stdio=-1 out-only=0 fifo=8,8 fast=0\n"
            "memctrl banks=1 ramwidth=2 romwidth=2 nosram=0 strict=0 mcfg2=0x0/0\n"
            "set a=0 c=0 i=0 l=0 t=0 sourcebase=0:\n"
            "uart1=(none) sym=(none) images=0\n");
}

// Output is compared from "icache" on because "-vv" prints log lines first. -vv gives
// verbose=1000, "-rtems 48-edisoft" stores -2 and "-set a=0x10" reads hex as 16. Widths are stored
// as codes: -ramwidth 16 gives 1 and -rom8 gives 0, against the default 2. -mcfg2 fills slot 1 and
// marks it set. The trailing one.elf and two.elf become two images.
TEST_F(Startup, EveryOptionReachesItsSetting) {
  write_home_file("app.sym", "");
  auto r = start({"-isets",
                  "2",
                  "-dsets",
                  "3",
                  "-ilock",
                  "-dlock",
                  "1",
                  "-irepl",
                  "lrr",
                  "-drepl",
                  "rnd",
                  "-nommu",
                  "-asi1allocate",
                  "0",
                  "-tlbdispos",
                  "31",
                  "-freq",
                  "40.5",
                  "-mul",
                  "3",
                  "-vv",
                  "-nocas",
                  "-nofpu",
                  "-nov8",
                  "-mac",
                  "-sparclite",
                  "-rfpart",
                  "-upcounter",
                  "-bp",
                  "-nb",
                  "-bz",
                  "-intdbg",
                  "-bopt",
                  "-nomexc",
                  "-bus_ov",
                  "-merulus",
                  "-port",
                  "3000",
                  "-gdb",
                  "2000",
                  "-swbp",
                  "-mflat",
                  "-gdbexit",
                  "-gdbuartfwd",
                  "-eclipse",
                  "-aout",
                  "-ni",
                  "-bmthreads",
                  "-rtems",
                  "48-edisoft",
                  "-rtems-amp",
                  "-batch",
                  "-pr",
                  "-cmdbg",
                  "-nosymbols",
                  "-wrst",
                  "-wrp",
                  "-sametimerirq",
                  "-nrtimers",
                  "4",
                  "-timerirqbase",
                  "5",
                  "-ext",
                  "12",
                  "-numcpus",
                  "4",
                  "-nwin",
                  "16",
                  "-stack",
                  "0x40100000",
                  "-uout",
                  "1",
                  "-uart_fs",
                  "16",
                  "-fast_uart",
                  "-banks",
                  "2",
                  "-ramwidth",
                  "16",
                  "-rom8",
                  "-nosram",
                  "-strict_reset",
                  "-mcfg2",
                  "0x1234",
                  "-set",
                  "a=0x10",
                  "-set",
                  "t=3",
                  "-sourcebase",
                  "/src",
                  "-uart1",
                  "/dev/ttyS1",
                  "-sym",
                  "app.sym",
                  "one.elf",
                  "two.elf"},
                 print_settings);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.substr(r.output.find("icache")),
            "icache ways=2 lock=1 repl=2\n"
            "dcache ways=3 lock=1 repl=3\n"
            "mmu=0 asi1allocate=0 tlbdispos=31\n"
            "freq=40.5 mul=3 verbose=1000\n"
            "cas=0 nofpu=1 nov8=1 mac=1 sparclite=1 rfpart=1 upcounter=1 bp=1\n"
            "nb=1 bz=1 intdbg=1 bopt=1\n"
            "mexc=0 override=1 merulus=1\n"
            "gdb port=3000 start=2000 swbp=1 flat=1 exit=1 fwd=1 eclipse=1 aout=1 ni=1\n"
            "threads off=0 bare=1 rtems=-2 amp=1\n"
            "batch=1 pr=1 fpu=0 cmdbg=1 nosymbols=1 wrst=1 wrp=1\n"
            "timer shared=1 count=4 irq=5 ext=12\n"
            "cpus=4 nwin=16 stack=0x40100000 uart stdio=1 out-only=1 fifo=16,16 fast=1\n"
            "memctrl banks=2 ramwidth=1 romwidth=0 nosram=1 strict=1 mcfg2=0x1234/1\n"
            "set a=16 c=0 i=0 l=0 t=3 sourcebase=1:/src\n"
            "uart1=/dev/ttyS1 sym=app.sym images=2\n");
}

// Each option of the system model's tables, with a value it takes, reaches its apply
// function through the phased parse: one left out of its registration group would be an
// unknown option.
TEST_F(Startup, EverySystemModelOptionIsRegistered) {
  // Setting the bootstrap address before parsing makes the phase-1 table present. The same hook
  // goes to each child as prepare, so the child sees the tables read here.
  constexpr uint32_t kBootstrapAddress = 0x80000F00u;  // makes the phase-1 table present
  auto with_bootstrap = [] { vorn3_config().bootstrap_address = kBootstrapAddress; };
  // The tables are read in this process on a temporary machine that is then destroyed; each option
  // then runs alone in a child. A choice option takes its first choice. An int option takes
  // max(min, 1) capped at max, so min 0/max 7 gives 1, min 4/max 16 gives 4 and min -5/max 0 gives
  // 0. Flags take no value.
  std::vector<std::vector<std::string>> calls;
  machine_create();
  with_bootstrap();
  for (int phase = 0; phase < 2; ++phase) {
    int n = 0;
    const vorn3_option *table = vorn3_options(phase, &n);
    EXPECT_GT(n, 0) << "phase " << phase;
    for (int i = 0; i < n; ++i) {
      const vorn3_option &o = table[i];
      std::vector<std::string> words{o.name};
      if (o.kind == VORN3_OPT_CHOICE) words.emplace_back(o.choices[0]);
      if (o.kind == VORN3_OPT_INT || o.kind == VORN3_OPT_OPTIONAL_INT)
        words.push_back(std::to_string(std::min(std::max<int64_t>(o.min, 1), o.max)));
      calls.push_back(words);
    }
  }
  machine_destroy();
  for (const auto &words : calls) {
    auto r = start(words, nullptr, with_bootstrap);
    EXPECT_EQ(r.status, 0) << words[0] << ":\n" << r.output;
  }
}

// "-nommu" acts like "-mmu 0", and "-nommu 0" turns the MMU back on. Of the thread pair, the later
// option wins. -qvfpulite after -qvfpu clears the fpu flag, and -qvfpu after -nofpu clears nofpu,
// but -nofpu after -qvfpu leaves both set.
TEST_F(Startup, InvertedAndPairedOptions) {
  auto report = [] {
    std::printf("mmu=%u cas=%d rfpart=%d threads off=%d bare=%d fpu=%d nofpu=%d\n",
                memory_config().mmu_present, core_config().cas, core_config().rfpart,
                os_threads_config.nothreads, os_threads_config.bmthreads,
                startup_config.fpu_model_flag, core_config().nofpu);
  };
  struct {
    std::vector<std::string> args;
    const char *text;
  } cases[] = {
      {{"-nommu"}, "mmu=0 cas=1 rfpart=0 threads off=0 bare=0 fpu=0 nofpu=0\n"},
      {{"-mmu", "0"}, "mmu=0 cas=1 rfpart=0 threads off=0 bare=0 fpu=0 nofpu=0\n"},
      {{"-nommu", "0", "-nocas", "0"}, "mmu=1 cas=1 rfpart=0 threads off=0 bare=0 fpu=0 nofpu=0\n"},
      {{"-rfpart", "-norfpart"}, "mmu=1 cas=1 rfpart=0 threads off=0 bare=0 fpu=0 nofpu=0\n"},
      {{"-nothreads", "-bmthreads"}, "mmu=1 cas=1 rfpart=0 threads off=0 bare=1 fpu=0 nofpu=0\n"},
      {{"-bmthreads", "-nothreads"}, "mmu=1 cas=1 rfpart=0 threads off=1 bare=0 fpu=0 nofpu=0\n"},
      {{"-nofpu", "-qvfpu"}, "mmu=1 cas=1 rfpart=0 threads off=0 bare=0 fpu=1 nofpu=0\n"},
      {{"-qvfpu", "-qvfpulite"}, "mmu=1 cas=1 rfpart=0 threads off=0 bare=0 fpu=0 nofpu=0\n"},
      {{"-qvfpu", "-nofpu"}, "mmu=1 cas=1 rfpart=0 threads off=0 bare=0 fpu=1 nofpu=1\n"},
  };
  for (const auto &c : cases) {
    auto r = start(c.args, report);
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.output, c.text) << c.args[0];
  }
}

TEST_F(Startup, TheFpuFlagSelectsTheModel) {
  // start only parses, so the report selects the model itself from the parsed flag. Only -qvfpu
  // picks the qvfpu model; -qvfpulite and no option leave the default.
  auto report = [] {
    fpu_select_model_for_options(startup_config.fpu_model_flag != 0);
    std::printf("%s\n", fpu_active() == &fpu_model_qvfpu ? "qvfpu" : "default");
  };
  EXPECT_EQ(start({"-qvfpu"}, report).output, "qvfpu\n");
  EXPECT_EQ(start({"-qvfpulite"}, report).output, "default\n");
  EXPECT_EQ(start({}, report).output, "default\n");
}

// "-gdb" alone starts on 1234 and "-gdb 0" leaves 0. -port sets the link port separately from the
// start-up port.
TEST_F(Startup, GdbAtStartUp) {
  auto report = [] {
    std::printf("start=%d port=%u\n", startup_config.gdb_port, gdb_link_config.port);
  };
  EXPECT_EQ(start({"-gdb"}, report).output, "start=1234 port=0\n");
  EXPECT_EQ(start({"-gdb", "2000", "-port", "3000"}, report).output, "start=2000 port=3000\n");
  EXPECT_EQ(start({"-gdb", "0"}, report).output, "start=0 port=0\n");
  // A file name after "-gdb" is an image, not a port.
  auto images = [] {
    std::printf("start=%d image=%s\n", startup_config.gdb_port, image_files[0].c_str());
  };
  EXPECT_EQ(start({"-gdb", "app.elf"}, images).output, "start=1234 image=app.elf\n");
}

// -tarnelrc sets MMU, CAS, caches, UART FIFOs and timer behaviour in one go. "-v 3" stores level 3
// and prints the default-file lookup and cmdline lines, while "-v 0" prints nothing extra.
TEST_F(Startup, ChipPresetAndVerbosityValues) {
  auto report = [] {
    std::printf("mmu=%u cas=%d icache=%u*%uK/%u dcache=%u*%uK/%u fifo=%u,%u ip=%u verbose=%d\n",
                memory_config().mmu_present, core_config().cas, icache_config().ways,
                icache_config().way_kib, icache_config().line_bytes, dcache_config().ways,
                dcache_config().way_kib, dcache_config().line_bytes, uart_configs()[0].fifo_depth,
                uart_configs()[1].fifo_depth, timer_units()[0].ip_write_one_clears,
                core_config().verbose);
  };
  EXPECT_EQ(start({"-tarnelrc"}, report).output,
            "mmu=0 cas=0 icache=2*8K/32 dcache=2*8K/32 fifo=1,1 ip=0 verbose=0\n");
  // The preset comes before the main options, so they change what it set.
  EXPECT_EQ(start({"-isets", "4", "-tarnelrc", "-mmu"}, report).output,
            "mmu=1 cas=0 icache=4*8K/32 dcache=2*8K/32 fifo=1,1 ip=0 verbose=0\n");
  // "-v" with a level; the level makes the log lines appear first.
  auto verbose = [] { std::printf("verbose=%d\n", core_config().verbose); };
  EXPECT_EQ(start({"-v", "3"}, verbose).output, "Looking for default config file " +
                                                    home_path(".zirocfg") +
                                                    "\ncmdline: ziro -v 3\nverbose=3\n");
  EXPECT_EQ(start({"-v", "0"}, verbose).output, "verbose=0\n");
}

// Eighteen non-option words all become images. startup_args_text quotes them as argv_join_quoted
// does: the name with a blank is quoted, and the -e text has its quotes escaped and its tab
// written as \t.
TEST_F(Startup, ImageNamesAndTheMergedList) {
  auto report = [] {
    std::printf("%zu images, last %s\nziro_args: %s\n", image_files.size(),
                image_files.back().c_str(), startup_args_text);
  };
  std::vector<std::string> args;
  for (int i = 1; i <= 17; ++i) args.push_back("image" + std::to_string(i) + ".elf");
  args.push_back("with blank.elf");
  args.push_back("-e");
  args.push_back("puts \"a;b\"\t'x'");
  auto r = start(args, report);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "18 images, last with blank.elf\n"
            "ziro_args: image1.elf image2.elf image3.elf image4.elf image5.elf image6.elf "
            "image7.elf image8.elf image9.elf image10.elf image11.elf image12.elf image13.elf "
            "image14.elf image15.elf image16.elf image17.elf \"with blank.elf\" -e "
            "\"puts \\\"a;b\\\"\\t'x'\"\n");
}

// The rc file comes first as a ::source command, then the -e and -c words in command-line order,
// each -c file braced. In the second run every special character of the brace-holding name is
// backslash-escaped, so the whole text stays one file name.
TEST_F(Startup, StartUpCommandsInOrder) {
  write_home_file(".zirorc", "puts rc\n");
  write_home_file("my script.tcl", "puts c\n");
  auto report = [] { std::printf("%s\n", startup_commands().c_str()); };
  auto r = start({"-e", "puts one", "-c", home_path("my script.tcl"), "-e", "puts two"}, report);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "::source [file normalize {" + home_path(".zirorc") + "}]; puts one; " +
                          "::source [file normalize {" + home_path("my script.tcl") +
                          "}]; puts two\n");
  // A brace in a name cannot end the word: the name is quoted as one Tcl word.
  r = start({"-c", "x}; exec rm -rf {y"}, report);
  EXPECT_EQ(r.output, "::source [file normalize {" + home_path(".zirorc") +
                          "}]; ::source [file normalize x\\}\\;\\ exec\\ rm\\ -rf\\ \\{y]\n");
}

// The file is tokenized like the tokenizer test: the quoted "3" reads as 3, CR and LF are
// whitespace, and the quoted "a b" is an image. The file's words come before the command line's in
// ziro_args. "~/other.cfg" expands to the home folder. A missing -cfg file gives status 1 and only
// the open error.
TEST_F(Startup, ConfigurationFile) {
  auto report = [] {
    std::printf("freq=%g images=%zu first=%s\nziro_args: %s\n", sim_configuration().system_mhz,
                image_files.size(), image_files.empty() ? "" : image_files[0].c_str(),
                startup_args_text);
  };
  write_home_file(".zirocfg", "-freq 40\n\"a b\"\t-mul  \"3\"\r\n");
  auto r = start({"-port", "99"}, report);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "freq=40 images=1 first=a b\nziro_args: -freq 40 \"a b\" -mul 3 -port 99\n");
  // Command-line options come after the file's and so override them.
  r = start({"-freq", "60"}, report);
  EXPECT_EQ(r.output.substr(0, 8), "freq=60 ");
  // "-cfg none" skips the default file; "-cfg FILE" reads another one.
  r = start({"-cfg", "none"}, report);
  EXPECT_EQ(r.output, "freq=50 images=0 first=\nziro_args: \n");
  write_home_file("other.cfg", "-freq 33");
  r = start({"-cfg", "~/other.cfg"}, report);
  EXPECT_EQ(r.output, "freq=33 images=0 first=\nziro_args: -freq 33\n");
  r = start({"-cfg", "missing.cfg"}, report);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "Could not open file: missing.cfg - No such file or directory\n");
}

// The program variable ziro_args reads the merged words as start-up quoted them.
TEST_F(Startup, ZiroArgsVariableReadsTheMergedWords) {
  // Builds the program variables and reads ziro_args into a buffer sized from startup_args_text
  // plus its terminator. rc 0 means the read succeeded.
  auto report = [] {
    varmgr *vars = program_vars_create();
    void *handle = varmgr_find(vars, "ziro_args");
    std::vector<char> text(std::strlen(startup_args_text) + 1, '\0');
    const int rc = varmgr_get(vars, handle, text.data());
    std::printf("%d %s\n", rc, text.data());
    program_vars_free(vars);
  };
  auto r = start({"-freq", "40", "a b.elf"}, report);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "0 -freq 40 \"a b.elf\"\n");
}

// A tokenizing error in the file ends start-up with status 1, after the tokenizer's line and
// "Error tokenizing configuration file". An unknown option in the file is reported just as on the
// command line.
TEST_F(Startup, BrokenConfigurationFiles) {
  write_home_file(".zirocfg", "\"abc");
  auto r = start({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "Could not tokenize: \"abc\nError tokenizing configuration file\n");
  write_home_file(".zirocfg", "-freq 40 -nosuch");
  r = start({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output,
            "-nosuch: Unknown option\nStart Ziro with -help to list all available options\n");
}

// The file's "-v" already applies to the cfgfile and cmdline lines. "-cfg none" logs that the
// default file is skipped, and "-vv" adds the "Looking for" line and the rcfile line, which has
// two blanks after the colon.
TEST_F(Startup, VerboseLogLines) {
  write_home_file(".zirocfg", "-v -freq 40");
  auto r = start({"-port", "5", "x y.elf"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "cfgfile: -v -freq 40\ncmdline: ziro -port 5 \"x y.elf\"\n");
  write_home_file(".zirorc", "");
  r = start({"-cfg", "none", "-vv"});
  EXPECT_EQ(r.output,
            "Skipping possible default config file\ncmdline: ziro -cfg none -vv\nrcfile:  " +
                home_path(".zirorc") + "\n");
  r = start({"-vv"});
  EXPECT_EQ(r.output, "Looking for default config file " + home_path(".zirocfg") +
                          "\ncfgfile: -v -freq 40\ncmdline: ziro -vv\nrcfile:  " +
                          home_path(".zirorc") + "\n");
  // Without verbosity the lines go to the log file only.
  r = start({"-log", "run.log", "-e", "x"});
  EXPECT_EQ(r.output, "cfgfile: -v -freq 40\ncmdline: ziro -log run.log -e x\nrcfile:  " +
                          home_path(".zirorc") + "\n");
}

// Only the first -log opens a file: "+old.log" appends after the existing "before" line, and the
// later -log and -logfile names are never created. The cmdline line and sim_printf output both
// land in the log. log_close runs in the child so the file is closed before this process reads it.
TEST_F(Startup, LogFile) {
  write_home_file("old.log", "before\n");
  auto report = [] {
    sim_printf("printed\n");
    log_close();
  };
  auto r = start({"-log", "+old.log", "-log", "second.log", "-logfile", "third.log"}, report);
  EXPECT_EQ(r.status, 0);
  std::FILE *f = std::fopen(home_path("old.log").c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buffer[256] = {};
  // One byte is kept back for the terminator, and only the n bytes read are compared.
  size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buffer, n),
            "before\ncmdline: ziro -log +old.log -log second.log -logfile third.log\nprinted\n");
  // A null from fopen shows the later log names were never created.
  EXPECT_EQ(std::fopen(home_path("second.log").c_str(), "r"), nullptr);
  EXPECT_EQ(std::fopen(home_path("third.log").c_str(), "r"), nullptr);
}

}  // namespace
}  // namespace startup_test
