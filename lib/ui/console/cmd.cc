// Command manager: selection, installation, dispatch and deletion of the program's commands.
#include "lib/ui/console/cmd.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/interruptible.h"
#include "lib/ui/console/cmd_parse.h"
#include "lib/ui/console/tclsh.h"

namespace {

// Registered drivers form a singly linked list through drv->link, in registration order. The tail
// pointer makes each append constant time.
cmd_drv *registered_head = nullptr;
cmd_drv *registered_tail = nullptr;

// Scripts run at global level and evaluated directly rather than compiled to bytecode.
constexpr int kEvalFlags = TCL_EVAL_GLOBAL | TCL_EVAL_DIRECT;
// The name of the global Tcl list variable holding completion entries: each entry is a pattern
// followed by its rules.
constexpr const char kPatterns[] = "::program::complete::completionPatterns";

// Object commands are the drivers that are neither scripts nor aliases; only these can clash by
// name.
bool is_object_command(const cmd_drv *drv) { return (drv->flags & (CMD_SCRIPT | CMD_ALIAS)) == 0; }

// Two null texts count as equal, and a null against a non-null does not.
bool same_text(const char *a, const char *b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

// Scripts, aliases and unnamed drivers never clash. Two object commands clash only when both the
// name and the ensemble match, so "load" in ensemble "file" and a top-level "load" can coexist.
bool cmd_drv_name_is_different(const cmd_drv *existing, const cmd_drv *drv) {
  if (!is_object_command(existing) || !is_object_command(drv)) return true;
  if (!existing->node.name || !drv->node.name) return true;
  return !(same_text(existing->node.name, drv->node.name) &&
           same_text(existing->ensemble, drv->ensemble));
}

// A script needs a name, text and a non-zero length, and an alias needs a name and a target. An
// object command needs a name and either a handler or subcommands.
bool is_complete(const cmd_drv *drv) {
  if (drv->flags & CMD_SCRIPT) return drv->script_name && drv->script && drv->script_length;
  if (drv->flags & CMD_ALIAS) return drv->alias_name && drv->alias_target;
  return drv->node.name && (drv->node.handler || drv->node.subcommands);
}

}  // namespace

// One node of a command's argument tree, built per installation.
struct cmd_arg_node {
  const char *name = nullptr;
  const cmd_node *node = nullptr;
  // The node's context, user pointer and argument parser, handed to each of the node's callbacks.
  cmd_node_data data{};
  // The path from the root joined with spaces, such as "file load". It names the node's parser and
  // its dispatch messages.
  std::string full_name;
  std::vector<std::unique_ptr<cmd_arg_node>> children;  // the visible subcommands
  std::vector<const char *> child_names;  // their names and a null end: Tcl's index table
};

// The manager keeps one of these per driver. At installation a heap copy is made and given to Tcl
// as the command's client data; cmdmgr_command_deleted frees it when Tcl deletes the command.
struct cmd_client {
  const cmd_drv *drv = nullptr;
  Tcl_Command token = nullptr;
  tclsh *session = nullptr;
  void *context = nullptr;
  std::unique_ptr<cmd_arg_node> root;
};

struct cmdmgr {
  void *context = nullptr;
  std::string namespace_name;
  std::vector<cmd_client> clients;
};

// Registering the same driver twice does nothing. A name clash with another object command ends
// the program even in builds without assertions.
void console_register_command(cmd_drv *drv) {
  if (!drv) return;
  for (cmd_drv *e = registered_head; e; e = e->link) {
    if (e == drv) return;  // already in the list
    if (!cmd_drv_name_is_different(e, drv)) {
      std::fprintf(stderr, "%s: Assertion `%s' failed.\n", "lib/ui/console/cmd",
                   "cmd_drv_name_is_different(existing, drv)");
      std::abort();
    }
  }
  // The link is cleared because the driver becomes the new tail.
  drv->link = nullptr;
  if (registered_tail)
    registered_tail->link = drv;
  else
    registered_head = drv;
  registered_tail = drv;
}

cmd_drv *console_registered_commands() { return registered_head; }

const char *cmd_drv_name(const cmd_drv *drv) {
  if (!drv) return nullptr;
  if (drv->flags & CMD_SCRIPT) return drv->script_name;
  if (drv->flags & CMD_ALIAS) return drv->alias_name;
  return drv->node.name;
}

// The manager takes a snapshot of the registered drivers, skipping incomplete ones and those whose
// availability check returns 0. Later registrations do not reach it.
cmdmgr *cmdmgr_new(const cmdmgr_params &params) {
  auto *m = new (std::nothrow) cmdmgr;
  if (!m) return nullptr;
  m->context = params.context;
  if (params.namespace_name) m->namespace_name = params.namespace_name;
  for (cmd_drv *drv = registered_head; drv; drv = drv->link) {
    if (!is_complete(drv)) continue;
    if (drv->available && drv->available(m->context) == 0) continue;
    cmd_client c;
    c.drv = drv;
    c.context = drv->context;
    m->clients.push_back(std::move(c));
  }
  return m;
}

// Only the manager's records go. Installed commands keep their own heap copies until Tcl deletes
// them.
void cmdmgr_free(cmdmgr *manager) { delete manager; }

// --- Argument trees ---

namespace {

// Children are torn down first, then the node's cleanup hook runs, then its parser is freed.
void free_tree(cmd_arg_node *n, tclsh *session) {
  for (auto &child : n->children) free_tree(child.get(), session);
  n->children.clear();
  if (n->node && n->node->cleanup_args) n->node->cleanup_args(session, &n->data);
  cmd_parser_free(n->data.parser);
  n->data.parser = nullptr;
}

// Children inherit the root's context. A node is dropped when its register hook fails or its help
// is the empty string; null help is kept. child_names follows children in order, so an index from
// Tcl_GetIndexFromObj selects the matching child.
std::unique_ptr<cmd_arg_node> build_tree(const cmd_node *node, const cmd_arg_node *parent,
                                         void *context, tclsh *session) {
  auto n = std::make_unique<cmd_arg_node>();
  n->node = node;
  n->name = node->name;
  n->full_name = parent ? parent->full_name + " " + node->name : node->name;
  n->data.context = parent ? parent->data.context : context;
  n->data.user = node->user;
  n->data.parser = cmd_parser_new(n->full_name.c_str());
  if (node->register_args && node->register_args(session, &n->data) != 0) {
    free_tree(n.get(), session);
    return nullptr;
  }
  if (node->help && node->help[0] == '\0') {
    free_tree(n.get(), session);
    return nullptr;
  }
  if (node->subcommands) {
    for (const cmd_node *sub = node->subcommands; sub->name; ++sub) {
      auto child = build_tree(sub, n.get(), context, session);
      if (child) n->children.push_back(std::move(child));
    }
  }
  for (const auto &child : n->children) n->child_names.push_back(child->name);
  n->child_names.push_back(nullptr);
  return n;
}

// --- The working copy of the completion rule table ---

struct rule_entry {
  std::string pattern;
  // The entry holds a reference on this object. A null value means the pattern failed to compile,
  // and find then never matches the entry.
  Tcl_Obj *compiled = nullptr;  // holds the compiled expression as its internal form
  std::vector<std::string> rules;
};

// A working copy of the completion table: load reads the Tcl variable once, the edits are made in
// memory, and store writes the table back.
class rule_table {
 public:
  explicit rule_table(Tcl_Interp *interp) : interp_(interp) {}
  ~rule_table() {
    for (rule_entry &e : entries_) drop(e);
  }
  rule_table(const rule_table &) = delete;
  rule_table &operator=(const rule_table &) = delete;

  // A missing table or one that is not a list leaves the copy empty. Entries that are not lists or
  // are empty lists are skipped, with the error result cleared each time.
  void load() {
    Tcl_Obj *table = Tcl_GetVar2Ex(interp_, kPatterns, nullptr, TCL_GLOBAL_ONLY);
    int n = 0;
    Tcl_Obj **items = nullptr;
    if (!table || Tcl_ListObjGetElements(interp_, table, &n, &items) != TCL_OK) {
      Tcl_ResetResult(interp_);
      return;
    }
    // The reference keeps the table object, and with it the items array, alive while the entries
    // are read.
    Tcl_IncrRefCount(table);
    for (int i = 0; i < n; ++i) {
      int m = 0;
      Tcl_Obj **parts = nullptr;
      if (Tcl_ListObjGetElements(interp_, items[i], &m, &parts) != TCL_OK || m < 1) {
        Tcl_ResetResult(interp_);
        continue;
      }
      rule_entry e;
      e.pattern = Tcl_GetString(parts[0]);
      for (int j = 1; j < m; ++j) e.rules.emplace_back(Tcl_GetString(parts[j]));
      compile(e);
      entries_.push_back(std::move(e));
    }
    Tcl_DecrRefCount(table);
  }

  // The first entry whose pattern matches the name, or -1.
  int find(const std::string &name) {
    Tcl_Obj *text = Tcl_NewStringObj(name.c_str(), -1);
    Tcl_IncrRefCount(text);
    int found = -1;
    for (size_t i = 0; i < entries_.size() && found < 0; ++i) {
      if (!entries_[i].compiled) continue;
      Tcl_RegExp re = Tcl_GetRegExpFromObj(interp_, entries_[i].compiled, TCL_REG_ADVANCED);
      if (re && Tcl_RegExpExecObj(interp_, re, text, 0, -1, 0) > 0) found = static_cast<int>(i);
      // Regular expression errors leave a message in the result, so it is cleared after each try.
      Tcl_ResetResult(interp_);
    }
    Tcl_DecrRefCount(text);
    return found;
  }

  rule_entry &at(int i) { return entries_[static_cast<size_t>(i)]; }

  void set_pattern(int i, const std::string &pattern) {
    rule_entry &e = at(i);
    drop(e);
    e.pattern = pattern;
    compile(e);
  }

  void append(const std::string &pattern, std::vector<std::string> rules) {
    rule_entry e;
    e.pattern = pattern;
    e.rules = std::move(rules);
    compile(e);
    entries_.push_back(std::move(e));
  }

  // Removal shifts the later indexes, so callers look the entry up again after each removal.
  void remove(int i) {
    drop(at(i));
    entries_.erase(entries_.begin() + i);
  }

  // Each entry is written as a brace-quoted list: the pattern, then each rule in braces. The list
  // is then sorted by pattern with lsort -index 0.
  void store() {
    std::string text;
    for (const rule_entry &e : entries_) {
      text += "{" + e.pattern + "\n";
      for (const std::string &r : e.rules) text += "\t{" + r + "}\n";
      text += "} ";
    }
    Tcl_SetVar2(interp_, kPatterns, nullptr, text.c_str(), TCL_GLOBAL_ONLY);
    Tcl_EvalEx(interp_,
               "set program::complete::completionPatterns "
               "[lsort -index 0 $program::complete::completionPatterns]",
               -1, kEvalFlags);
    Tcl_ResetResult(interp_);
  }

 private:
  void compile(rule_entry &e) {
    e.compiled = Tcl_NewStringObj(e.pattern.c_str(), -1);
    Tcl_IncrRefCount(e.compiled);
    if (!Tcl_GetRegExpFromObj(interp_, e.compiled, TCL_REG_ADVANCED)) {
      Tcl_ResetResult(interp_);
      drop(e);
    }
  }
  static void drop(rule_entry &e) {
    if (e.compiled) Tcl_DecrRefCount(e.compiled);
    e.compiled = nullptr;
  }

  Tcl_Interp *interp_;
  std::vector<rule_entry> entries_;
};

// "foo" becomes "^(::)?foo$", which matches both "foo" and "::foo".
std::string anchored(const char *name) { return std::string("^(::)?") + name + "$"; }

// The driver's rules are a null-terminated array; a null array gives no rules.
std::vector<std::string> rules_of(const cmd_drv *drv) {
  std::vector<std::string> rules;
  if (drv->completion)
    for (const char *const *r = drv->completion; *r; ++r) rules.emplace_back(*r);
  return rules;
}

void print_alias_failure(Tcl_Interp *interp, const std::string &name) {
  std::printf("Console: Failed to add alias: %s\n", name.c_str());
  std::printf("         %s\n", Tcl_GetStringResult(interp));
  Tcl_ResetResult(interp);
}

bool create_alias(Tcl_Interp *interp, const std::string &name, const std::string &target, int argc,
                  const char *const *argv) {
  if (Tcl_CreateAlias(interp, name.c_str(), interp, target.c_str(), argc, argv) != TCL_OK) {
    print_alias_failure(interp, name);
    return false;
  }
  return true;
}

// Words of a Tcl list, or the text itself when it is no list.
std::vector<std::string> list_words(Tcl_Interp *interp, const std::string &text) {
  std::vector<std::string> words;
  Tcl_Obj *obj = Tcl_NewStringObj(text.c_str(), -1);
  Tcl_IncrRefCount(obj);
  int n = 0;
  Tcl_Obj **items = nullptr;
  if (Tcl_ListObjGetElements(interp, obj, &n, &items) == TCL_OK)
    for (int i = 0; i < n; ++i) words.emplace_back(Tcl_GetString(items[i]));
  Tcl_ResetResult(interp);
  Tcl_DecrRefCount(obj);
  return words;
}

// The words are rebuilt through a Tcl list so that each word is quoted as Tcl requires.
std::string list_text(const std::vector<std::string> &words) {
  Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
  Tcl_IncrRefCount(list);
  for (const std::string &w : words)
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(w.c_str(), -1));
  std::string text = Tcl_GetString(list);
  Tcl_DecrRefCount(list);
  return text;
}

// The subcommand joins the ensemble's first-argument words and brings its own rules.
void merge_ensemble_rules(rule_table &table, Tcl_Interp *interp, const cmd_drv *drv) {
  // The ensemble's entry is found by matching its name, or created with an anchored pattern and no
  // rules.
  const char *name = drv->node.name;
  int e = table.find(drv->ensemble);
  if (e < 0) {
    table.append(anchored(drv->ensemble), {});
    e = table.find(drv->ensemble);
    // When the new pattern does not compile, find still fails and the rules are not merged.
    if (e < 0) return;
  }
  std::vector<std::string> &rules = table.at(e).rules;
  bool merged = false;
  for (std::string &r : rules) {
    // The first rule starting "p 1 " lists the ensemble's first-argument words. Given "save", "p 1
    // {load}" becomes "p 1 {load save}". Without such a rule, "p 1 {save}" is added.
    if (r.compare(0, 4, "p 1 ") != 0) continue;
    std::vector<std::string> words = list_words(interp, r);
    if (words.size() < 3) continue;
    words[2] += std::string(" ") + name;
    r = list_text(words);
    merged = true;
    break;
  }
  if (!merged) rules.push_back(std::string("p 1 {") + name + "}");
  for (std::string &r : rules_of(drv)) rules.push_back(std::move(r));
}

bool install_object(cmd_client &client, tclsh *session, Tcl_Interp *interp, rule_table &table) {
  const cmd_drv *drv = client.drv;
  auto copy = std::make_unique<cmd_client>();
  copy->drv = drv;
  copy->session = session;
  copy->context = client.context;
  // The install hook may replace the context in the heap copy; the manager's own copy keeps the
  // original.
  if (drv->install && drv->install(session, &copy->context) != 0) return false;
  copy->root = build_tree(&drv->node, nullptr, copy->context, session);
  if (!copy->root) {
    if (drv->release) drv->release(session, copy->context);
    return false;
  }
  // With ensemble "file" and name "load", the command is "::program::file::load".
  std::string full = "::program";
  if (drv->ensemble) full += std::string("::") + drv->ensemble;
  full += std::string("::") + drv->node.name;
  // From here Tcl owns the copy. If creation fails, the delete callback frees the tree and
  // releases the context.
  cmd_client *raw = copy.release();
  raw->token =
      Tcl_CreateObjCommand(interp, full.c_str(), cmdmgr_dispatch, raw, cmdmgr_command_deleted);
  if (!raw->token) {
    std::printf("Console: Failed to add command: %s\n", full.c_str());
    cmdmgr_command_deleted(raw);
    return false;
  }
  client.token = raw->token;
  if (!drv->ensemble) return true;

  // Join the ensemble of that name, making it when there is none.
  Tcl_Obj *ensemble_name = Tcl_NewStringObj(drv->ensemble, -1);
  Tcl_IncrRefCount(ensemble_name);
  Tcl_Command ensemble = Tcl_FindEnsemble(interp, ensemble_name, 0);
  if (!ensemble) {
    const std::string global = std::string("::") + drv->ensemble;
    ensemble = Tcl_CreateEnsemble(interp, global.c_str(), Tcl_GetGlobalNamespace(interp),
                                  TCL_ENSEMBLE_PREFIX);
  }
  Tcl_DecrRefCount(ensemble_name);
  Tcl_ResetResult(interp);
  if (ensemble) {
    Tcl_Obj *map = nullptr;
    Tcl_GetEnsembleMappingDict(interp, ensemble, &map);
    // The mapping dict belongs to the ensemble and may be shared, and Tcl forbids changing a
    // shared dict. It is duplicated, extended with name → full command, and set back.
    map = map ? Tcl_DuplicateObj(map) : Tcl_NewDictObj();
    Tcl_IncrRefCount(map);
    Tcl_DictObjPut(nullptr, map, Tcl_NewStringObj(drv->node.name, -1),
                   Tcl_NewStringObj(full.c_str(), -1));
    Tcl_SetEnsembleMappingDict(interp, ensemble, map);
    Tcl_DecrRefCount(map);
    Tcl_ResetResult(interp);
  }
  merge_ensemble_rules(table, interp, drv);
  return true;
}

// Every alias points at "::program::<name>". Unless CMD_NO_GLOBAL_ALIAS is set, a global alias is
// made, plus one in the manager's namespace when that namespace is set.
void install_aliases(cmdmgr *m, const cmd_drv *drv, Tcl_Interp *interp, rule_table &table) {
  const char *name = cmd_drv_name(drv);
  const std::string target = std::string("::program::") + name;
  if (!(drv->flags & CMD_NO_GLOBAL_ALIAS)) {
    const std::string global = std::string("::") + name;
    if (Tcl_FindCommand(interp, global.c_str(), nullptr, TCL_GLOBAL_ONLY)) {
      // The program's command replaces Tcl's, which stays reachable as _::<name>.
      const std::string aside = std::string("_::") + name;
      Tcl_Obj *objv[3] = {Tcl_NewStringObj("rename", -1), Tcl_NewStringObj(name, -1),
                          Tcl_NewStringObj(aside.c_str(), -1)};
      for (Tcl_Obj *o : objv) Tcl_IncrRefCount(o);
      Tcl_EvalObjv(interp, 3, objv, 0);
      for (Tcl_Obj *o : objv) Tcl_DecrRefCount(o);
      Tcl_ResetResult(interp);
      const int e = table.find(name);
      if (e >= 0) {
        std::string pattern = table.at(e).pattern;
        // The first occurrence of the name in the pattern is rewritten, so "^(::)?open$" becomes
        // "^(::)?_::open$" and keeps completing the renamed command.
        const size_t at = pattern.find(name);
        if (at != std::string::npos) {
          pattern.replace(at, std::strlen(name), aside);
          table.set_pattern(e, pattern);
        }
      }
    }
    create_alias(interp, global, target, 0, nullptr);
    std::vector<std::string> rules = rules_of(drv);
    if (!rules.empty()) {
      // An entry for a Tcl command of that name that does not exist gives way.
      for (int e = table.find(name); e >= 0; e = table.find(name)) table.remove(e);
      table.append(anchored(name), std::move(rules));
    }
  }
  if (!m->namespace_name.empty())
    create_alias(interp, "::" + m->namespace_name + "::" + name, target, 0, nullptr);
}

// Whether a Ctrl-C cancelled the script, with Tcl's message in the result. The cancel lands
// through Tcl's asynchronous handler, which Tcl would only run some commands later.
bool script_cancelled(Tcl_Interp *interp) {
  if (Tcl_AsyncReady()) Tcl_AsyncInvoke(interp, TCL_OK);
  return Tcl_Canceled(interp, TCL_LEAVE_ERR_MSG) != TCL_OK;
}

}  // namespace

// Every driver is installed from one working copy of the completion table, which is written back
// once at the end. Alias and script drivers always get aliases. An ensemble member gets none,
// since it is reached through its ensemble.
void cmdmgr_install(cmdmgr *manager, tclsh *session, Tcl_Interp *interp) {
  assert(manager && "priv");
  rule_table table(interp);
  table.load();
  for (cmd_client &client : manager->clients) {
    const cmd_drv *drv = client.drv;
    if (drv->flags & CMD_ALIAS) {
      create_alias(interp, std::string("::program::") + drv->alias_name, drv->alias_target,
                   drv->alias_argc, drv->alias_argv);
    } else if (drv->flags & CMD_SCRIPT) {
      Tcl_EvalEx(interp, drv->script, static_cast<int>(drv->script_length), kEvalFlags);
      Tcl_ResetResult(interp);
    } else if (!install_object(client, session, interp, table)) {
      continue;  // a refused command gets no aliases either
    }
    if (!drv->ensemble) install_aliases(manager, drv, interp, table);
  }
  table.store();
}

// The walk follows the words after the command name down the subcommand tree. It stops at a leaf
// or at the first word that names no child, with Tcl's lookup message left in the result. For
// example, "file load x" ends at "load" with depth 1.
int cmdmgr_dispatch(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  auto *client = static_cast<cmd_client *>(data);
  assert(client && "info");
  assert(client->drv && "drv");
  assert(client->session && "ts");
  cmd_arg_node *at = client->root.get();
  assert(at && at->node && "cmd");
  tclsh *session = client->session;

  int depth = 0;
  if (at->node->subcommands) {
    while (depth + 1 < objc && at->node->subcommands && !at->children.empty()) {
      int index = 0;
      if (Tcl_GetIndexFromObj(interp, objv[depth + 1], at->child_names.data(), "subcommand", 0,
                              &index) != TCL_OK)
        break;  // Tcl's message stays in the result
      at = at->children[static_cast<size_t>(index)].get();
      ++depth;
    }
  }
  const cmd_node *node = at->node;
  if (depth + 1 < objc) {
    // Leftover words are refused when the node needs a subcommand or has no handler.
    if ((node->flags & CMD_NODE_SUBCOMMAND_REQUIRED) || !node->handler) return TCL_ERROR;
  } else if (!node->handler) {
    // The usage lists the subcommands; it grows with them.
    std::string usage;
    for (const auto &child : at->children) {
      if (!usage.empty()) usage += '|';
      usage += child->name;
    }
    usage += " ?arguments ..?";
    Tcl_WrongNumArgs(interp, depth + 1, objv, usage.c_str());
    return TCL_ERROR;
  }

  // The session's state is switched under its lock and restored on every return path from here on.
  int saved_state;
  {
    std::lock_guard<std::mutex> guard(session->state_lock);
    saved_state = session->eval_state.exchange(TCLSH_COMMAND);
  }
  // A Ctrl-C that came after Tcl called this command, but while the script still had it,
  // cancelled the script: the command does not start.
  if (script_cancelled(interp)) {
    session->eval_state.store(saved_state);
    tclsh_interrupts_answered(session);
    return TCL_ERROR;
  }
  void *record = nullptr;
  bool have_record = false;
  int code = TCL_OK;
  // get_record supplies the record that cmd_parse_arguments fills. Once obtained, it is released
  // after the handler even when parsing failed.
  if (node->get_record) {
    if (node->get_record(session, &at->data, &record) != 0 || !record) {
      session->eval_state.store(saved_state);
      return TCL_ERROR;
    }
    have_record = true;
    Tcl_ResetResult(interp);
    code = cmd_parse_arguments(at->data.parser, at->full_name.c_str(), interp, objc, depth, objv,
                               record);
  }
  if (code == TCL_OK) {
    Tcl_ResetResult(interp);
    // Long work inside the handler stops on this session's Ctrl-C or debugger break.
    const work_check previous = work_check_install({tclsh_interrupt_check, session});
    code = node->handler(&at->data, 0, record, interp, objc, depth, objv, session);
    work_check_install(previous);
    // A Ctrl-C that cancelled the script while the command ran ends the script here.
    if (script_cancelled(interp)) code = TCL_ERROR;
    tclsh_interrupts_answered(session);
  }
  if (have_record && node->release_record) node->release_record(session, &at->data, record);
  session->eval_state.store(saved_state);
  return code;
}

// Tcl calls this when the command is deleted. The context handed to release is the one the install
// hook may have replaced.
void cmdmgr_command_deleted(ClientData data) {
  auto *client = static_cast<cmd_client *>(data);
  if (!client) return;
  if (client->root) free_tree(client->root.get(), client->session);
  if (client->drv && client->drv->release) client->drv->release(client->session, client->context);
  delete client;
}
