// Device registry: records in name and address order and the walks over them.
#include "system/device_registry.h"

#include <tcl.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/output.h"
#include "lib/util/slist.h"
#include "lib/util/varmgr.h"
#include "regs/regs.h"
#include "system/machine.h"
#include "system/register_listing.h"
#include "system/user_command.h"

namespace {

// One node links a record into both sorted lists through its two link fields. slist finds each
// link by its offset.
struct device_node {
  device_node *next_by_name;
  device_node *next_by_address;
  device_record *record;
};
// Three pointers of 8 bytes each.
static_assert(sizeof(device_node) == 24, "one 24-byte node per device");

device_registry_lists &lists() { return the_machine().registry; }

// slist comparators; they compare the nodes' records.
int compare_name_nodes(const void *a, const void *b, void *) {
  return device_compare_name(static_cast<const device_node *>(a)->record,
                             static_cast<const device_node *>(b)->record);
}
int compare_address_nodes(const void *a, const void *b, void *) {
  return device_compare_address(static_cast<const device_node *>(a)->record,
                                static_cast<const device_node *>(b)->record);
}

// Registration and every walk initialise the lists on first use.
void ensure_ready() {
  if (!lists().ready) device_registry_init();
}

device_node *first(int order) {
  ensure_ready();
  return static_cast<device_node *>(
      slist_first(order == DEVICE_ORDER_NAME ? &lists().by_name : &lists().by_address));
}
device_node *next(int order, device_node *n) {
  return static_cast<device_node *>(
      slist_next(order == DEVICE_ORDER_NAME ? &lists().by_name : &lists().by_address, n));
}

// Splits a trailing run of digits: the length of the part before it, or -1 when
// the name does not end in digits that parse as an unsigned 32-bit number.
long digits_start(const char *name, uint32_t *number) {
  // For example, "uart12" returns 4 with number 12, "uart" returns -1, and a digit run too large
  // for 32 bits returns -1. errno is cleared first so an out-of-range result is detected.
  size_t len = std::strlen(name);
  size_t start = len;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1]))) --start;
  if (start == len) return -1;
  errno = 0;
  char *end = nullptr;
  unsigned long v = std::strtoul(name + start, &end, 10);
  if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFul) return -1;
  *number = static_cast<uint32_t>(v);
  return static_cast<long>(start);
}

// The record needs a register table pointer, and that pointer must refer to a list.
bool has_registers(const device_record *r) { return r->regs && *r->regs; }

void print_header(const device_record *r, reg_print_options *o) {
  // The description is printed once for a run of registers from the same device; o->last_device
  // remembers which device that was.
  if (o->last_device == r) return;
  sim_printf("%s\n", r->description);
  o->last_device = r;
}

// The part of a path before the first run of ':', and the rest after it.
void split_path(const char *path, std::string *device, std::string *rest) {
  std::string p(path);
  // The path is cut to REG_PATH_MAX. "cpu::pc" gives device "cpu" and rest "pc"; "cpu:" gives an
  // empty rest.
  if (p.size() > REG_PATH_MAX) p.resize(REG_PATH_MAX);
  size_t colon = p.find(':');
  if (colon == std::string::npos) {
    *device = p;
    rest->clear();
    return;
  }
  *device = p.substr(0, colon);
  size_t after = p.find_first_not_of(':', colon);
  *rest = after == std::string::npos ? std::string() : p.substr(after);
}

int device_reg_var_read(void *owner, const char *name, void *buffer) {
  std::string device, rest;
  split_path(name, &device, &rest);
  uint32_t value = 0;
  // An unknown device, or one without registers, reads as 0, and the call still returns 0.
  if (device_record *r = device_find(device.c_str()); r && has_registers(r))
    value = regs_read_by_path(owner, *r->regs, name);
  std::memcpy(buffer, &value, sizeof value);
  return 0;
}

int device_reg_var_write(void *owner, const char *name, void *buffer) {
  std::string device, rest;
  split_path(name, &device, &rest);
  uint32_t value;
  std::memcpy(&value, buffer, sizeof value);
  // A write to an unknown device is dropped without an error.
  if (device_record *r = device_find(device.c_str()); r && has_registers(r))
    regs_write_by_path(owner, value, *r->regs, name);
  return 0;
}

}  // namespace

void reg_print_options_init(reg_print_options *o, int show_fields, int addresses, int descriptions,
                            int decimal) {
  o->show_fields = show_fields;
  o->decimal = decimal;
  o->addresses = addresses;
  o->descriptions = descriptions;
  o->last_device = nullptr;
}

// Both lists keep their own order through their comparators.
void device_registry_init() {
  slist_init(&lists().by_name, offsetof(device_node, next_by_name));
  slist_init(&lists().by_address, offsetof(device_node, next_by_address));
  slist_set_compare(&lists().by_name, compare_name_nodes, nullptr);
  slist_set_compare(&lists().by_address, compare_address_nodes, nullptr);
  lists().ready = true;
}

void device_registry_clear() {
  ensure_ready();
  // The address list is emptied without freeing, because its nodes are shared. The name list then
  // frees each node and its record exactly once. Records must therefore come from malloc or
  // calloc, as device_record_new provides.
  slist_clear(&lists().by_address, nullptr);
  slist_clear(&lists().by_name, [](void *n) {
    auto *node = static_cast<device_node *>(n);
    std::free(node->record);
    std::free(node);
  });
}

device_record *device_record_new(const char *name) {
  // The record starts zeroed. A null name leaves it empty, and a long one is cut to the field's
  // size.
  auto *r = static_cast<device_record *>(std::calloc(1, sizeof(device_record)));
  if (r && name) std::snprintf(r->name, sizeof r->name, "%s", name);
  return r;
}

int device_register(device_record *record) {
  if (!record) return 1;
  ensure_ready();
  // On success the registry owns the record. If the node cannot be allocated, the record stays
  // with the caller.
  auto *node = static_cast<device_node *>(std::calloc(1, sizeof(device_node)));
  if (!node) return 1;
  node->record = record;
  slist_insert_sorted(&lists().by_name, node);
  slist_insert_sorted(&lists().by_address, node);
  return 0;
}

int device_compare_name(const device_record *a, const device_record *b) {
  uint32_t na = 0, nb = 0;
  long la = digits_start(a->name, &na);
  long lb = digits_start(b->name, &nb);
  // Names with the same prefix compare by their number, so "uart2" sorts before "uart10", and
  // "uart01" equals "uart1". Other names use strcmp.
  if (la >= 0 && la == lb && std::strncmp(a->name, b->name, static_cast<size_t>(la)) == 0) {
    if (na == nb) return 0;
    return na < nb ? -1 : 1;
  }
  return std::strcmp(a->name, b->name);
}

int device_compare_address(const device_record *a, const device_record *b) {
  const bool none_a = a->base == DEVICE_NO_ADDRESS;
  const bool none_b = b->base == DEVICE_NO_ADDRESS;
  // Devices without an address sort first, then by base, then by name.
  if (none_a != none_b) return none_a ? -1 : 1;
  if (a->base != b->base) return a->base < b->base ? -1 : 1;
  return device_compare_name(a, b);
}

int devices_for_each(int order, device_visit_fn fn, void *user) {
  for (device_node *n = first(order); n; n = next(order, n))
    if (int rc = fn(n->record, user)) return rc;
  return 0;
}

device_record *device_find(const char *name) {
  if (!name) return nullptr;
  // Returns the first exact match in address order, found by a linear walk.
  for (device_node *n = first(DEVICE_ORDER_ADDRESS); n; n = next(DEVICE_ORDER_ADDRESS, n))
    if (std::strcmp(n->record->name, name) == 0) return n->record;
  return nullptr;
}

int devices_init() {
  // Devices flagged to initialise early go first, whatever their address.
  for (int pass = 0; pass < 2; ++pass) {
    for (device_node *n = first(DEVICE_ORDER_ADDRESS); n; n = next(DEVICE_ORDER_ADDRESS, n)) {
      device_record *r = n->record;
      const bool early = (r->flags & DEVICE_FLAG_INIT_EARLY) != 0;
      if (early != (pass == 0) || !r->init) continue;
      if (int rc = r->init(r->owner)) {
        sim_printf("Failed to initialize device %s\n", r->name);
        return rc;
      }
    }
  }
  return 0;
}

int devices_post_init(int phase, int order) {
  for (device_node *n = first(order); n; n = next(order, n)) {
    device_record *r = n->record;
    if (!r->post_init) continue;
    // Any failure stops the walk, so later devices are not post-initialised.
    if (int rc = r->post_init(r->owner, phase)) {
      sim_printf("Failed to post-initialize device %s\n", r->name);
      return rc;
    }
  }
  return 0;
}

void devices_exit() {
  for (device_node *n = first(DEVICE_ORDER_ADDRESS); n; n = next(DEVICE_ORDER_ADDRESS, n))
    if (n->record->exit) n->record->exit(n->record->owner, n->record);
}

void devices_set_defaults() {
  for (device_node *n = first(DEVICE_ORDER_ADDRESS); n; n = next(DEVICE_ORDER_ADDRESS, n))
    if (n->record->set_defaults) n->record->set_defaults();
}

void devices_pre_reset() {
  for (device_node *n = first(DEVICE_ORDER_ADDRESS); n; n = next(DEVICE_ORDER_ADDRESS, n))
    if (n->record->pre_reset) n->record->pre_reset(n->record->owner, n->record);
}

void devices_reset() {
  for (device_node *n = first(DEVICE_ORDER_ADDRESS); n; n = next(DEVICE_ORDER_ADDRESS, n))
    if (n->record->reset) n->record->reset(n->record->owner, n->record);
}

void devices_run_start() {
  for (device_node *n = first(DEVICE_ORDER_ADDRESS); n; n = next(DEVICE_ORDER_ADDRESS, n))
    if (n->record->run_start) n->record->run_start(n->record->owner, n->record);
}

void devices_print() {
  for (device_node *n = first(DEVICE_ORDER_ADDRESS); n; n = next(DEVICE_ORDER_ADDRESS, n)) {
    const device_record *r = n->record;
    // Devices that are nameless, hidden or have no address are not listed.
    if (r->name[0] == '\0' || (r->flags & DEVICE_FLAG_HIDDEN) || r->base == DEVICE_NO_ADDRESS)
      continue;
    sim_printf("0x%08x   %-38s %s\n", r->base, r->description, r->name);
  }
}

namespace {

void print_device(Tcl_Interp *interp, Tcl_Obj *list, const device_record *r, reg_print_options *o) {
  print_header(r, o);
  regs_print_list(*r->regs, o);
  // One register-info entry is added for each entry in the table, up to the terminating null.
  for (size_t i = 0; (*r->regs)[i]; ++i)
    register_info_list_append(interp, list, r->name, (*r->regs)[i], o);
}

}  // namespace

void devices_registers_print_all(Tcl_Interp *interp, Tcl_Obj *list, reg_print_options *o) {
  for (device_node *n = first(DEVICE_ORDER_ADDRESS); n; n = next(DEVICE_ORDER_ADDRESS, n))
    if (has_registers(n->record)) print_device(interp, list, n->record, o);
}

void device_registers_print(Tcl_Interp *interp, Tcl_Obj *list, const char *name,
                            reg_print_options *o) {
  for (device_node *n = first(DEVICE_ORDER_ADDRESS); n; n = next(DEVICE_ORDER_ADDRESS, n)) {
    const device_record *r = n->record;
    // An exact device name prints all of its registers; any other name is tried as a
    // device:register path.
    if (has_registers(r) && std::strcmp(r->name, name) == 0) {
      print_device(interp, list, r, o);
      return;
    }
  }
  if (device_register_print_by_path(interp, list, name, o) != 0)
    sim_printf("Device \"%s\" not found!\n", name);
}

int device_register_print_by_path(Tcl_Interp *interp, Tcl_Obj *list, const char *path,
                                  reg_print_options *o) {
  std::string device, reg_name;
  split_path(path, &device, &reg_name);
  for (device_node *n = first(DEVICE_ORDER_ADDRESS); n; n = next(DEVICE_ORDER_ADDRESS, n)) {
    const device_record *r = n->record;
    // The first device with this name whose register is listed is printed; if there is none, the
    // result is 1.
    if (!has_registers(r) || device != r->name) continue;
    register_desc *reg = regs_find_by_name(*r->regs, reg_name.c_str());
    if (!regs_is_listed(reg)) continue;
    print_header(r, o);
    regs_print_one(reg, o);
    register_info_list_append(interp, list, r->name, reg, o);
    return 0;
  }
  return 1;
}

int device_register_print_at(Tcl_Interp *interp, Tcl_Obj *list, uint32_t address,
                             reg_print_options *o) {
  for (device_node *n = first(DEVICE_ORDER_ADDRESS); n; n = next(DEVICE_ORDER_ADDRESS, n)) {
    const device_record *r = n->record;
    if (!has_registers(r)) continue;
    for (size_t i = 0; (*r->regs)[i]; ++i) {
      register_desc *reg = (*r->regs)[i];
      // Only the first listed register at this address in any device is printed.
      if (!regs_is_listed(reg) || reg->address != address) continue;
      print_header(r, o);
      regs_print_one(reg, o);
      register_info_list_append(interp, list, r->name, reg, o);
      return 0;
    }
  }
  return 1;
}

register_desc *device_register_find_at(uint32_t address) {
  for (device_node *n = first(DEVICE_ORDER_ADDRESS); n; n = next(DEVICE_ORDER_ADDRESS, n)) {
    const device_record *r = n->record;
    if (!has_registers(r)) continue;
    for (size_t i = 0; (*r->regs)[i]; ++i)
      if (regs_is_listed((*r->regs)[i]) && (*r->regs)[i]->address == address) return (*r->regs)[i];
  }
  return nullptr;
}

void devices_redirect_register_callbacks(uint32_t start, uint32_t size) {
  for (device_node *n = first(DEVICE_ORDER_ADDRESS); n; n = next(DEVICE_ORDER_ADDRESS, n)) {
    const device_record *r = n->record;
    if (!has_registers(r)) continue;
    for (size_t i = 0; (*r->regs)[i]; ++i) {
      register_desc *reg = (*r->regs)[i];
      if (!regs_is_listed(reg) || !reg->value || reg->no_write) continue;
      // Unsigned difference: no overflow at the top of the address space.
      if (reg->address - start < size) reg->value = read_word_be;
    }
  }
}

void device_names_list(Tcl_Interp *interp, Tcl_Obj *list) {
  for (device_node *n = first(DEVICE_ORDER_NAME); n; n = next(DEVICE_ORDER_NAME, n)) {
    const device_record *r = n->record;
    // Devices are listed in name order; nameless or register-less ones are skipped.
    if (has_registers(r) && r->name[0] != '\0')
      Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj(r->name, -1));
  }
}

void device_registers_link(varmgr *manager) {
  const var_accessors handlers{device_reg_var_read, device_reg_var_write};
  for (device_node *n = first(DEVICE_ORDER_NAME); n; n = next(DEVICE_ORDER_NAME, n)) {
    const device_record *r = n->record;
    // Every register-bearing device links its registers under its name, and all use the same read
    // and write handlers.
    if (has_registers(r)) regs_link_variables(manager, r->owner, r->name, *r->regs, handlers);
  }
}

void device_debug_flag(const char *name) {
  bool taken = false;
  for (device_node *n = first(DEVICE_ORDER_ADDRESS); n; n = next(DEVICE_ORDER_ADDRESS, n)) {
    device_record *r = n->record;
    if (!r->debug_command || r->dbg_prefix[0] == '\0') continue;
    // Each device whose prefix starts the flag receives the argv {name, flag}. A nonzero answer
    // ends the walk and reports the flag as unknown.
    if (std::strncmp(name, r->dbg_prefix, std::strlen(r->dbg_prefix)) != 0) continue;
    char command[1024];
    debug_command_name_format(command, sizeof command, r->name);
    std::string flag(name);
    char *argv[] = {command, flag.data(), nullptr};
    taken = true;
    if (r->debug_command(r->owner, 2, argv) != 0) {
      taken = false;
      break;
    }
  }
  if (!taken) sim_printf("Unknown dbg flag \"%s\"\n", name);
}

char *devices_debug_flag_names() {
  device_node *n = first(DEVICE_ORDER_ADDRESS);
  // An empty registry gives null. Otherwise the result is a malloc'd string, each list preceded by
  // a space, which the caller must free.
  if (!n) return nullptr;
  std::string names;
  for (; n; n = next(DEVICE_ORDER_ADDRESS, n)) {
    const device_record *r = n->record;
    if (!r->flag_names) continue;
    const char *s = r->flag_names();
    if (!s) continue;
    names += ' ';
    names += s;
  }
  char *out = static_cast<char *>(std::malloc(names.size() + 1));
  if (out) std::memcpy(out, names.c_str(), names.size() + 1);
  return out;
}
