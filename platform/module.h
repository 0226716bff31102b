// Host dynamic libraries: load one and find a symbol in it.
#pragma once

// Handle of the loaded library, or null (module_host_error tells why).
void *module_host_open(const char *path);
// Address of a symbol, or null.
void *module_host_symbol(void *handle, const char *name);
void module_host_close(void *handle);
const char *module_host_error();
// Separator of the directories in a search-path variable.
constexpr char MODULE_PATH_SEPARATOR = ':';
