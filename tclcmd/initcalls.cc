// The initcalls table: one entry per command family, in registration order. The order
// is the order of the commands in the command manager, so it is one explicit table.
#include "tclcmd/initcalls.h"

#include "lib/ui/console/complete.h"
#include "lib/ui/console/console_cmds.h"
#include "lib/ui/console/tclsh.h"
#include "lib/ui/console/user_commands.h"
#include "tclcmd/cmd_bp.h"
#include "tclcmd/cmd_cache.h"
#include "tclcmd/cmd_help.h"
#include "tclcmd/cmd_mem.h"
#include "tclcmd/cmd_reg.h"
#include "tclcmd/cmd_trace.h"
#include "tclcmd/cmd_ziro.h"
#include "tclcmd/debug_commands.h"

namespace {

// One initialiser a line, in registration order.
// clang-format off
constexpr initcall_fn kInitcalls[] = {
    cmd_complete_parse_init,
    cmd_quit_init,
    cmd_batch_init,
    cmd_package_init,
    cmd_echotrace_init,
    cmd_shell_init,
    cmd_exit_init,
    cmd_nolog_init,
    cmd_silent_init,
    register_cmd_ziro,
    register_cmd_mem,
    register_cmd_wmems,
    register_cmd_vwmems,
    register_cmd_reg,
    register_cmd_symbols,
    register_cmd_gdb,
    register_cmd_info,
    register_cmd_cpu,
    register_cmd_bp,
    register_cmd_dbgon,
    register_cmd_ep,
    register_cmd_disassemble,
    register_cmd_stack,
    register_cmd_perf,
    register_cmd_profile,
    register_cmd_dcache,
    register_cmd_icache,
    register_cmd_help,
    register_cmd_mcfg,
    register_cmd_inst,
    register_cmd_hist,
    register_cmd_ahb,
    register_cmd_mmu,
    register_cmd_walk,
    cmd_source_init,
    cmd_open_init,
    nullptr,
};
// clang-format on

}  // namespace

const initcall_fn *initcalls_table() { return kInitcalls; }

void initcalls_run_all() {
  for (const initcall_fn *f = kInitcalls; *f; ++f) (*f)();
}

void run_initcalls() { initcalls_run_all(); }

int tcl_library_init(const char *program_name) {
  if (tcl_version_check(program_name) != 0) return 1;
  console_user_commands_attach();
  run_initcalls();
  return 0;
}
