/*
 * Holds the one system operations table; its slots stay null until filled.
 */
#include "core/system_ops.h"

system_ops the_system_ops;
