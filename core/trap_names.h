// Names of the SPARC trap types, for listings and stop reports.
#pragma once
#include <cstdint>

// The name of trap type tt, or "" for a type without one.
const char *trap_name(uint32_t tt);
// Like trap_name, with "trap instruction" from 0x80 and
// "impl.-dependent exception" for 0x60-0x7f.
const char *trap_type_text(uint32_t tt);
