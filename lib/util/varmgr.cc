// Typed variable registry.
#include "lib/util/varmgr.h"

#include <cctype>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "lib/util/dlist.h"
#include "lib/util/hash.h"

namespace {

// One calloc block per variable, the record followed by its name, linked into both hash tables
// through the two embedded handles and released with std::free.
struct var_entry {
  hash_handle by_name;
  hash_handle by_handle;
  void *owner;
  // Set while an accessor runs outside the lock; removers and observer removal wait on idle until
  // it is back to 0.
  int busy;
  var_accessor_fn getter;
  var_accessor_fn setter;
  var_info info;
  // Holds the entry's own address, so the by-handle table is keyed by the pointer value that
  // info.handle hands out.
  void *handle_key;  // the bytes the by-handle table hashes
  size_t name_length;
  char name[1];  // the name with its NUL continues past the record
};

}  // namespace

struct varmgr_observer {
  varmgr_observer *next;
  varmgr_observer *prev;
  void *user;
  varmgr_observer_fn add;
  varmgr_observer_fn remove;
};

// lock guards the tables, the observer list, lower_case and every busy flag; idle is notified
// whenever a busy flag clears.
struct varmgr {
  hash by_name;
  hash by_handle;
  dlist observers;
  int lower_case = 0;
  void *user = nullptr;
  std::mutex lock;
  std::condition_variable idle;
};

namespace {

var_entry *first_entry(varmgr *m) { return static_cast<var_entry *>(hash_first(&m->by_name)); }
var_entry *next_entry(varmgr *m, var_entry *e) {
  return static_cast<var_entry *>(hash_next(&m->by_name, e));
}

void notify_remove(varmgr *m, var_entry *e) {
  for (auto *o = static_cast<varmgr_observer *>(dlist_first(&m->observers)); o;
       o = static_cast<varmgr_observer *>(dlist_next(&m->observers, o)))
    if (o->remove) o->remove(o->user, &e->info);
}

// The entry leaves both tables before it is freed, since each table links into the same block.
void unlink_and_free(varmgr *m, var_entry *e) {
  hash_delete(&m->by_name, e);
  hash_delete(&m->by_handle, e);
  std::free(e);
}

// Hashes the bytes of the pointer value itself, so an unknown handle simply finds nothing and is
// never dereferenced.
var_entry *find_by_handle(varmgr *m, void *handle) {
  return static_cast<var_entry *>(hash_find(&m->by_handle, &handle, sizeof handle));
}

int call_accessor(varmgr *m, void *handle, void *buffer, bool set) {
  if (!m) return VARMGR_BAD_ARGUMENT;
  std::unique_lock<std::mutex> lk(m->lock);
  // Look the entry up afresh after every wake-up: a remover may have freed it.
  var_entry *e = nullptr;
  m->idle.wait(lk, [&] {
    e = find_by_handle(m, handle);
    return !e || e->busy == 0;
  });
  if (!e) return VARMGR_BAD_ARGUMENT;
  // Marking busy before unlocking keeps removers from freeing the entry while the accessor runs
  // without the lock, and keeps a second get or set of the same variable waiting.
  e->busy = 1;
  lk.unlock();
  var_accessor_fn fn = set ? e->setter : e->getter;
  int rc = fn ? fn(e->owner, e->info.name, buffer) : VARMGR_BAD_ARGUMENT;
  lk.lock();
  e->busy = 0;
  // Wakes every waiter, since removers, observer removal and other accessors all wait on the same
  // condition.
  m->idle.notify_all();
  return rc;
}

}  // namespace

int var_type_size(uint32_t type, int count) {
  // Indexed by type code; the VAR_TEXT slot is never read. VAR_INT32 with count 3 gives 4 * 3 = 12
  // bytes; VAR_TEXT with count 15 gives 16, room for the NUL.
  static constexpr int kElementSize[] = {1, 1, 2, 4, 8, 1, 2, 4, 8, 4, 8};
  if (type > VAR_TYPE_MAX || count < 0) return -1;
  if (type == VAR_TEXT) return count + 1;
  return kElementSize[type] * count;
}

varmgr *varmgr_new() {
  auto *m = new (std::nothrow) varmgr;
  if (!m) return nullptr;
  // Each table and the observer list find their links at the offset of the handle embedded in the
  // element.
  hash_init(&m->by_name, offsetof(var_entry, by_name));
  hash_init(&m->by_handle, offsetof(var_entry, by_handle));
  dlist_init(&m->observers, offsetof(varmgr_observer, next), offsetof(varmgr_observer, prev));
  return m;
}

void varmgr_free(varmgr **manager) {
  if (!manager || !*manager) return;
  varmgr *m = *manager;
  // Every observer hears of the removal of every variable before anything is freed.
  for (auto *o = static_cast<varmgr_observer *>(dlist_first(&m->observers)); o;
       o = static_cast<varmgr_observer *>(dlist_next(&m->observers, o)))
    for (var_entry *e = first_entry(m); e; e = next_entry(m, e))
      if (o->remove) o->remove(o->user, &e->info);
  // by_handle is cleared without a free function because by_name holds the same blocks and frees
  // them next.
  hash_clear(&m->by_handle, nullptr);
  hash_clear(&m->by_name, [](void *e) { std::free(e); });
  dlist_clear(&m->observers, [](void *o) { delete static_cast<varmgr_observer *>(o); });
  delete m;
  *manager = nullptr;
}

void varmgr_lower_case_names(varmgr *manager) {
  if (!manager) return;
  std::lock_guard<std::mutex> lk(manager->lock);
  // Affects only names added or looked up afterwards; names already stored keep their case.
  manager->lower_case = 1;
}

void varmgr_set_user(varmgr *manager, void *user) {
  if (manager) manager->user = user;
}

void *varmgr_get_user(const varmgr *manager) { return manager ? manager->user : nullptr; }

int varmgr_add(varmgr *manager, const char *name, uint32_t type, int count,
               const var_accessors &accessors, void *owner) {
  if (!manager || !name || !*name) return VARMGR_BAD_ARGUMENT;
  if (count < 0) return VARMGR_BAD_ARGUMENT;
  if (type > VAR_TYPE_MAX) return VARMGR_BAD_TYPE;
  const size_t length = std::strlen(name);
  void *block = std::calloc(1, sizeof(var_entry) + length + 1);
  if (!block) return VARMGR_NO_MEMORY;
  auto *e = static_cast<var_entry *>(block);

  std::lock_guard<std::mutex> lk(manager->lock);
  // Copied under the lock so the copy sees a lower_case set by varmgr_lower_case_names.
  for (size_t i = 0; i < length; ++i)
    e->name[i] = manager->lower_case
                     ? static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])))
                     : name[i];
  e->name[length] = '\0';
  e->name_length = length;
  e->owner = owner;
  e->getter = accessors.getter;
  e->setter = accessors.setter;
  e->handle_key = e;
  e->info = var_info{e, e->name, type, count, var_type_size(type, count)};
  // A duplicate name leaves the table unchanged; the new block is freed and VARMGR_EXISTS
  // returned.
  if (hash_add_unique(&manager->by_name, e->name, length, e) != 0) {
    std::free(e);
    return VARMGR_EXISTS;
  }
  hash_add(&manager->by_handle, &e->handle_key, sizeof e->handle_key, e);
  for (auto *o = static_cast<varmgr_observer *>(dlist_first(&manager->observers)); o;
       o = static_cast<varmgr_observer *>(dlist_next(&manager->observers, o)))
    if (o->add) o->add(o->user, &e->info);
  return VARMGR_OK;
}

int varmgr_remove(varmgr *manager, const char *name) {
  if (!manager || !name) return VARMGR_BAD_ARGUMENT;
  std::unique_lock<std::mutex> lk(manager->lock);
  const size_t length = std::strlen(name);
  var_entry *e = nullptr;
  // The lookup is repeated after each wake-up, because the lock was dropped and the entry may have
  // gone meanwhile.
  manager->idle.wait(lk, [&] {
    e = static_cast<var_entry *>(hash_find(&manager->by_name, name, length));
    return !e || e->busy == 0;
  });
  if (!e) return VARMGR_BAD_ARGUMENT;
  notify_remove(manager, e);
  unlink_and_free(manager, e);
  return VARMGR_OK;
}

int varmgr_remove_prefix(varmgr *manager, const char *prefix) {
  if (!manager || !prefix) return VARMGR_BAD_ARGUMENT;
  const size_t length = std::strlen(prefix);
  std::unique_lock<std::mutex> lk(manager->lock);
  int removed = 0;
  // Waiting drops the lock, so the walk starts over after every wait.
  for (;;) {
    // The walk restarts from the first entry after each removal too, since a freed entry cannot
    // lead to the next one; an empty prefix matches, and removes, every variable.
    var_entry *e = first_entry(manager);
    while (e && std::strncmp(e->name, prefix, length) != 0) e = next_entry(manager, e);
    if (!e) break;
    if (e->busy) {
      // The walk starts over after the wait, so e is not touched again.
      manager->idle.wait(lk);
      continue;
    }
    notify_remove(manager, e);
    unlink_and_free(manager, e);
    ++removed;
  }
  return removed ? VARMGR_OK : VARMGR_BAD_ARGUMENT;
}

int varmgr_add_observer(varmgr *manager, const varmgr_observer_callbacks &callbacks, void *user,
                        varmgr_observer **out) {
  if (!manager) return VARMGR_BAD_ARGUMENT;
  auto *o =
      new (std::nothrow) varmgr_observer{nullptr, nullptr, user, callbacks.add, callbacks.remove};
  if (!o) return VARMGR_NO_MEMORY;
  std::lock_guard<std::mutex> lk(manager->lock);
  // The observer is listed first and then hears of every existing variable as if each had just
  // been added.
  dlist_insert_tail(&manager->observers, o);
  if (out) *out = o;
  if (o->add)
    for (var_entry *e = first_entry(manager); e; e = next_entry(manager, e)) o->add(user, &e->info);
  return VARMGR_OK;
}

int varmgr_remove_observer(varmgr *manager, varmgr_observer *observer) {
  if (!manager) return VARMGR_BAD_ARGUMENT;
  std::unique_lock<std::mutex> lk(manager->lock);
  bool found = false;
  // The pointer is used only after it is found in the list, so an unknown observer is never
  // dereferenced.
  for (auto *o = static_cast<varmgr_observer *>(dlist_first(&manager->observers)); o;
       o = static_cast<varmgr_observer *>(dlist_next(&manager->observers, o)))
    if (o == observer) found = true;
  if (found) {
    // No accessor may run while its observer goes away.
    manager->idle.wait(lk, [manager] {
      for (var_entry *e = first_entry(manager); e; e = next_entry(manager, e))
        if (e->busy) return false;
      return true;
    });
    // The leaving observer hears of the removal of every variable still registered.
    if (observer->remove)
      for (var_entry *e = first_entry(manager); e; e = next_entry(manager, e))
        observer->remove(observer->user, &e->info);
    dlist_remove(&manager->observers, observer);
    delete observer;
  }
  manager->idle.notify_all();
  return found ? VARMGR_OK : VARMGR_BAD_ARGUMENT;
}

int varmgr_get(varmgr *manager, void *handle, void *buffer) {
  return call_accessor(manager, handle, buffer, false);
}

int varmgr_set(varmgr *manager, void *handle, void *buffer) {
  return call_accessor(manager, handle, buffer, true);
}

void *varmgr_find(varmgr *manager, const char *name) {
  if (!manager || !name) return nullptr;
  std::string key(name);
  std::lock_guard<std::mutex> lk(manager->lock);
  if (manager->lower_case)
    for (char &c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The entry found is the same pointer as its info.handle, so it can be passed straight to
  // varmgr_get and varmgr_set.
  return hash_find(&manager->by_name, key.data(), key.size());
}

int varmgr_for_each(varmgr *manager, int (*fn)(void *user, const var_info *info), void *user) {
  if (!manager || !fn) return 0;
  std::lock_guard<std::mutex> lk(manager->lock);
  for (var_entry *e = first_entry(manager); e; e = next_entry(manager, e))
    if (int rc = fn(user, &e->info)) return rc;
  return 0;
}
