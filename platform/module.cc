/*
 * Wraps dlopen, dlsym, dlclose and dlerror; symbol lookup and close accept a null handle, and a
 * null dlerror result becomes a fixed text.
 */
#include "platform/module.h"

#include <dlfcn.h>

void *module_host_open(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

void *module_host_symbol(void *handle, const char *name) {
  return handle ? dlsym(handle, name) : nullptr;
}

void module_host_close(void *handle) {
  if (handle) dlclose(handle);
}

const char *module_host_error() {
  const char *e = dlerror();
  return e ? e : "unknown error";
}
