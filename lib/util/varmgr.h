// Typed variable registry: named variables whose values live elsewhere and are
// reached only through a getter and a setter. One lock guards the tables; a busy
// flag per variable keeps accessor calls of one variable from overlapping.
#pragma once
#include <cstdint>

enum var_type : uint32_t {
  VAR_TEXT = 0,
  VAR_INT8 = 1,
  VAR_INT16 = 2,
  VAR_INT32 = 3,
  VAR_INT64 = 4,
  VAR_UINT8 = 5,
  VAR_UINT16 = 6,
  VAR_UINT32 = 7,
  VAR_UINT64 = 8,
  VAR_FLOAT = 9,
  VAR_DOUBLE = 10,
};
constexpr uint32_t VAR_TYPE_MAX = VAR_DOUBLE;

// Result codes; accessor results are passed through.
enum : int {
  VARMGR_OK = 0,
  VARMGR_BAD_ARGUMENT = 1,  // also "not found"
  VARMGR_REFUSED = 2,       // a setter that refuses the write
  VARMGR_NO_MEMORY = 3,
  VARMGR_BAD_TYPE = 4,
  VARMGR_EXISTS = 5,
};

struct var_info {
  void *handle;  // identity of the variable
  const char *name;
  uint32_t type;  // var_type
  int count;      // elements
  int size;       // bytes
};

// The buffer holds the variable's size in bytes.
using var_accessor_fn = int (*)(void *owner, const char *name, void *buffer);
struct var_accessors {
  var_accessor_fn getter;
  var_accessor_fn setter;
};

// Observer callbacks run with the manager's lock held and must not call the manager.
using varmgr_observer_fn = void (*)(void *user, const var_info *info);
struct varmgr_observer_callbacks {
  varmgr_observer_fn add;
  varmgr_observer_fn remove;
};
struct varmgr_observer;
struct varmgr;

// Byte size of a variable of count elements, or -1 for a bad type code.
int var_type_size(uint32_t type, int count);

varmgr *varmgr_new();
void varmgr_free(varmgr **manager);
void varmgr_lower_case_names(varmgr *manager);
void varmgr_set_user(varmgr *manager, void *user);
void *varmgr_get_user(const varmgr *manager);

int varmgr_add(varmgr *manager, const char *name, uint32_t type, int count,
               const var_accessors &accessors, void *owner);
int varmgr_remove(varmgr *manager, const char *name);
int varmgr_remove_prefix(varmgr *manager, const char *prefix);
int varmgr_add_observer(varmgr *manager, const varmgr_observer_callbacks &callbacks, void *user,
                        varmgr_observer **out);
int varmgr_remove_observer(varmgr *manager, varmgr_observer *observer);

int varmgr_get(varmgr *manager, void *handle, void *buffer);
int varmgr_set(varmgr *manager, void *handle, void *buffer);

// Conveniences for callers that know the name: the handle, or null.
void *varmgr_find(varmgr *manager, const char *name);
// Visits every variable in registration order under the lock (the visitor must
// not call the manager); a non-zero answer ends the walk and is returned.
int varmgr_for_each(varmgr *manager, int (*fn)(void *user, const var_info *info), void *user);
