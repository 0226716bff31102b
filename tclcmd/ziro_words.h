// The command words of the program's command, one function each, with the
// argument list of exec_legacy_command (argv[0] is the word itself).
#pragma once
#include <tcl.h>

using ziro_word_fn = int (*)(Tcl_Interp *interp, int argc, const char *const *argv);

// Run control.
int ziro_word_cont(Tcl_Interp *interp, int argc, const char *const *argv);
// go sets the current processor's pc from a required address or symbol, then runs for an optional
// duration.
int ziro_word_go(Tcl_Interp *interp, int argc, const char *const *argv);
// boot and run restart the machine and can move every processor's pc; only run also calls the
// start hooks.
int ziro_word_boot(Tcl_Interp *interp, int argc, const char *const *argv);
int ziro_word_run(Tcl_Interp *interp, int argc, const char *const *argv);
// step runs one instruction unless a duration follows, and traces at a higher level with -v.
int ziro_word_step(Tcl_Interp *interp, int argc, const char *const *argv);
int ziro_word_reset(Tcl_Interp *interp, int argc, const char *const *argv);

// Settings, printing and listings.
int ziro_word_debug(Tcl_Interp *interp, int argc, const char *const *argv);
int ziro_word_bopt(Tcl_Interp *interp, int argc, const char *const *argv);
int ziro_word_echo(Tcl_Interp *interp, int argc, const char *const *argv);
int ziro_word_dbgecho(Tcl_Interp *interp, int argc, const char *const *argv);
int ziro_word_sourcebase(Tcl_Interp *interp, int argc, const char *const *argv);
// set takes one "letter=value" word.
int ziro_word_set(Tcl_Interp *interp, int argc, const char *const *argv);
int ziro_word_vorn(Tcl_Interp *interp, int argc, const char *const *argv);
int ziro_word_event(Tcl_Interp *interp, int argc, const char *const *argv);
int ziro_word_printmemcfg2(Tcl_Interp *interp, int argc, const char *const *argv);
int ziro_word_version(Tcl_Interp *interp, int argc, const char *const *argv);

// Images and memory writes.
int ziro_word_load(Tcl_Interp *interp, int argc, const char *const *argv);
int ziro_word_bload(Tcl_Interp *interp, int argc, const char *const *argv);
// wmem writes 32-bit big-endian values, or with -asi stores each word through the system's
// asi_store hook.
int ziro_word_wmem(Tcl_Interp *interp, int argc, const char *const *argv);
int ziro_word_wmemh(Tcl_Interp *interp, int argc, const char *const *argv);
int ziro_word_wmemb(Tcl_Interp *interp, int argc, const char *const *argv);
// vwmem writes only when every word of the range translates.
int ziro_word_vwmem(Tcl_Interp *interp, int argc, const char *const *argv);
int ziro_word_xwmem(Tcl_Interp *interp, int argc, const char *const *argv);

// Registers, FPU, backtraces and threads.
int ziro_word_reg(Tcl_Interp *interp, int argc, const char *const *argv);
// float lists the FPU of the selected processors, with field decoding and denormal marks under -v.
int ziro_word_float(Tcl_Interp *interp, int argc, const char *const *argv);
int ziro_word_bt(Tcl_Interp *interp, int argc, const char *const *argv);
// thread picks its sub-command by prefix and takes an optional numeric id.
int ziro_word_thread(Tcl_Interp *interp, int argc, const char *const *argv);
