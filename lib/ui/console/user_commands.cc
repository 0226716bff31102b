// Each user command of a device model is wrapped into a command descriptor whose
// handler is the user-command dispatch.
#include "lib/ui/console/user_commands.h"

#include <new>

#include "lib/ui/console/cmd.h"
#include "system/user_command.h"

namespace {

int user_command_handler(cmd_node_data *data, int, void *, Tcl_Interp *interp, int objc, int depth,
                         Tcl_Obj *const objv[], tclsh *) {
  return user_command_dispatch(data->user, interp, objc - depth, objv + depth);
}

// Registered once per command and kept until exit, as the descriptors are.
int register_user_command(user_command_entry *entry, void *) {
  auto *drv = new (std::nothrow) cmd_drv{};
  if (!drv) return 1;
  drv->node.name = entry->name.c_str();
  drv->node.handler = user_command_handler;
  drv->node.user = entry;
  drv->completion = entry->completion_rules;
  drv->context = entry;
  console_register_command(drv);
  return 0;
}

}  // namespace

void console_user_commands_attach() {
  static bool attached = false;
  if (attached) return;
  attached = true;
  user_commands_set_installer(register_user_command, nullptr);
}
