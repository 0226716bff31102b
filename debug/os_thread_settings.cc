/*
 * The single global settings object, starting from the struct's defaults.
 */
#include "debug/os_thread_settings.h"

os_thread_settings os_threads_config;
