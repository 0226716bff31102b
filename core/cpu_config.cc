/*
 * Defines the core settings with their declared defaults, and the -bopt switch off.
 */
#include "core/cpu_config.h"

cpu_config core_config;
int ba_optimisation = 0;
