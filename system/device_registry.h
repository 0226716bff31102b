// Device registry: every simulated device's record, kept in name and address order,
// and the walks that drive the devices through the system's phases.
#pragma once
#include <cstdint>

#include "lib/util/slist.h"

struct register_desc;
struct varmgr;
struct Tcl_Interp;
struct Tcl_Obj;

constexpr uint32_t DEVICE_NO_ADDRESS = 0xFFFFFFFFu;
constexpr uint32_t DEVICE_FLAG_HIDDEN = 1u << 0;      // not in the device table
constexpr uint32_t DEVICE_FLAG_INIT_EARLY = 1u << 1;  // initialised before the others

struct device_record;

using device_init_fn = int (*)(void *owner);
using device_exit_fn = void (*)(void *owner, device_record *record);
using device_post_init_fn = int (*)(void *owner, int phase);
using device_set_defaults_fn = void (*)();
using device_hook_fn = void (*)(void *owner, device_record *record);
using device_debug_command_fn = int (*)(void *owner, int argc, char **argv);
using device_flag_names_fn = const char *(*)();

struct device_record {
  void *owner;            // the device model's state; first argument of every hook
  char name[128];         // e.g. "mctrl0", "uart1"
  char description[128];  // listing text
  char dbg_prefix[128];   // start of the device type's debug-flag names, "" for none
  uint32_t base;          // bus address of the register window, DEVICE_NO_ADDRESS for none
  uint32_t flags;         // DEVICE_FLAG_*
  register_desc ***regs;  // the device's register-list variable, or null
  device_init_fn init;
  device_exit_fn exit;
  device_post_init_fn post_init;
  device_set_defaults_fn set_defaults;
  device_hook_fn pre_reset;
  device_hook_fn reset;
  device_hook_fn run_start;
  device_debug_command_fn debug_command;
  device_flag_names_fn flag_names;
};

// Options of register listings ("info reg").
struct reg_print_options {
  int show_fields;
  int decimal;
  int addresses;
  int descriptions;
  const device_record *last_device;  // whose header was printed last
};
void reg_print_options_init(reg_print_options *o, int show_fields, int addresses, int descriptions,
                            int decimal);

// The registry's two orders (the machine's); device_registry_init sets them up.
struct device_registry_lists {
  slist by_name;
  slist by_address;
  bool ready;
};

// Walk orders of devices_post_init.
constexpr int DEVICE_ORDER_ADDRESS = 0;
constexpr int DEVICE_ORDER_NAME = 1;

void device_registry_init();
// Frees every node and record (after the exit hooks, or between tests).
void device_registry_clear();
device_record *device_record_new(const char *name);  // zeroed; the caller sets base
int device_register(device_record *record);          // 0, or 1 when out of memory

int device_compare_name(const device_record *a, const device_record *b);
int device_compare_address(const device_record *a, const device_record *b);

int devices_init();
int devices_post_init(int phase, int order);
void devices_exit();
void devices_set_defaults();
void devices_pre_reset();
void devices_reset();
void devices_run_start();

// Visits every record in the given order; a non-zero answer ends the walk and is returned.
using device_visit_fn = int (*)(device_record *record, void *user);
int devices_for_each(int order, device_visit_fn fn, void *user);
device_record *device_find(const char *name);  // first record of that name, address order

void devices_print();
void devices_registers_print_all(Tcl_Interp *interp, Tcl_Obj *list, reg_print_options *o);
void device_registers_print(Tcl_Interp *interp, Tcl_Obj *list, const char *name,
                            reg_print_options *o);
int device_register_print_by_path(Tcl_Interp *interp, Tcl_Obj *list, const char *path,
                                  reg_print_options *o);
int device_register_print_at(Tcl_Interp *interp, Tcl_Obj *list, uint32_t address,
                             reg_print_options *o);
register_desc *device_register_find_at(uint32_t address);
void devices_redirect_register_callbacks(uint32_t start, uint32_t size);
void device_names_list(Tcl_Interp *interp, Tcl_Obj *list);
void device_registers_link(varmgr *manager);

// Debug-flag routing ("dbgon"): see system/user_command.h.
void device_debug_flag(const char *name);
char *devices_debug_flag_names();  // new heap string (free()), or null when the registry is empty
