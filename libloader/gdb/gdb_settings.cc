/*
 * Defines the one shared link settings object, starting from its defaults.
 */
#include "libloader/gdb/gdb_settings.h"

gdb_link_settings gdb_link_config;
