// Untimed debug access to simulated memory for the commands: physical reads
// and writes through the system's debug path, virtual ones through a
// processor's MMU page by page.
#pragma once
#include <cstdint>

struct cpu_state;

// Reads length bytes from address on; bytes that no memory or device answers
// for read as 0. The range must not wrap past 2^32.
void mem_read_phys(uint32_t address, uint8_t *buffer, uint32_t length);
// The same at virtual addresses of the processor: every page is translated on
// its own, and a page that does not translate reads as 0.
void mem_read_virt(cpu_state *cpu, uint32_t address, uint8_t *buffer, uint32_t length);

// Writes at a physical address; the bytes written.
uint32_t mem_write_phys(uint32_t address, const uint8_t *bytes, uint32_t length);
// Writes at virtual addresses of the processor, in pieces that never cross a
// word (and so never a page). When any piece does not translate nothing is
// written: 1 with that address in *untranslated; 2 when interrupted before anything was
// written; else 0.
int mem_write_virt(cpu_state *cpu, uint32_t address, const uint8_t *bytes, uint32_t length,
                   uint32_t *untranslated);

// True when length bytes from address stay below 2^32.
inline bool mem_range_fits(uint32_t address, uint64_t length) {
  return length <= (uint64_t{1} << 32) - address;
}
