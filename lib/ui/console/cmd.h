// Command descriptors and the command manager: every Tcl command of the program is a
// static descriptor registered at start-up; the manager installs the descriptors into a
// session's interpreter as ::program::<name>, with global and ::<namespace>:: aliases,
// and merges their completion rules into the completion engine's table.
#pragma once
#include <cstddef>
#include <cstdint>

#include <tcl.h>

struct tclsh;
struct cmdline_ctx;

// The three words every hook and handler of a node receives.
struct cmd_node_data {
  void *context;        // the installation's context, inherited from the parent
  void *user;           // the node's user pointer
  cmdline_ctx *parser;  // the node's typed argument parser
};

// depth: index in objv of the last word that named the command or a subcommand; the
// handler's own arguments start at depth + 1. parse_result is 0.
using cmd_handler = int (*)(cmd_node_data *data, int parse_result, void *record, Tcl_Interp *interp,
                            int objc, int depth, Tcl_Obj *const objv[], tclsh *session);

constexpr uint32_t CMD_NODE_SUBCOMMAND_REQUIRED = 1u << 0;

struct cmd_node {
  const char *name;
  cmd_handler handler;  // null for a node that only groups subcommands
  // Registers the node's typed options and arguments; nonzero drops the node.
  int (*register_args)(tclsh *session, cmd_node_data *data);
  // A destination record for the typed parser: 0 with *record set, nonzero on failure.
  int (*get_record)(tclsh *session, cmd_node_data *data, void **record);
  void (*release_record)(tclsh *session, cmd_node_data *data, void *record);
  void (*cleanup_args)(tclsh *session, cmd_node_data *data);
  const cmd_node *subcommands;  // ended by an entry whose name is null
  uint32_t flags;               // CMD_NODE_*
  const char *help;             // "" hides the node
  void *user;
};

constexpr uint32_t CMD_NO_GLOBAL_ALIAS = 1u << 0;  // no global alias, renaming or rules
constexpr uint32_t CMD_SCRIPT = 1u << 1;
constexpr uint32_t CMD_ALIAS = 1u << 2;

struct cmd_drv {
  cmd_drv *link;  // registration list
  int (*available)(void *context);
  int (*install)(tclsh *session, void **context);  // nonzero refuses the command
  void (*release)(tclsh *session, void *context);
  cmd_node node;
  const char *script_name;
  const char *script;
  size_t script_length;
  const char *alias_name;
  const char *alias_target;
  int alias_argc;
  const char *const *alias_argv;
  const char *ensemble;  // e.g. "info"
  uint32_t flags;
  const char *const *completion;  // null-terminated rule texts
  void *context;
};

// The descriptor of an object command (set further fields on the copy where needed).
inline cmd_drv cmd_object(const char *name, cmd_handler handler,
                          const cmd_node *subcommands = nullptr,
                          const char *const *rules = nullptr) {
  cmd_drv d{};
  d.node.name = name;
  d.node.handler = handler;
  d.node.subcommands = subcommands;
  d.completion = rules;
  return d;
}

// Appends to the registration list. Two object commands of the same name (and ensemble)
// are an error of the program's tables.
void console_register_command(cmd_drv *drv);
// The registered descriptors in registration order.
cmd_drv *console_registered_commands();
// The command name: the script name, the alias name or the node name.
const char *cmd_drv_name(const cmd_drv *drv);

struct cmdmgr;
struct cmdmgr_params {
  void *context;
  const char *namespace_name;  // "ziro": aliases ::ziro::<name>
};
cmdmgr *cmdmgr_new(const cmdmgr_params &params);
void cmdmgr_free(cmdmgr *manager);
// Installs every selected command into the interpreter (phase 0 of the session).
void cmdmgr_install(cmdmgr *manager, tclsh *session, Tcl_Interp *interp);

int cmdmgr_dispatch(ClientData client, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
void cmdmgr_command_deleted(ClientData client);
