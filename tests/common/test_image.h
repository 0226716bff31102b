// What the test systems share: where the built target programs are, loading
// one through the simulator's own image loader, and runs of the simulation.
#pragma once
#include <cstdint>
#include <string>

namespace test_common {

// $ZIRO_TARGET_DIR/<name>.elf
std::string target_path(const std::string &name);

// Puts one piece of the image into the test system's memory; false when it
// does not fit there.
using image_write_fn = bool (*)(uint32_t address, const uint8_t *bytes, uint32_t length);

// Loads a SPARC ELF image through write; empty text on success, else why not.
std::string load_elf(const std::string &path, image_write_fn write, uint32_t *entry);

// Processor's PC and nPC to address (after set-up, before a run).
void set_pc(int cpu, uint32_t address);

// Runs the simulation through run_and_report: a number of instructions, of
// cycles, or until the program stops.
int run_steps(uint64_t count);
int run_cycles(uint64_t cycles);
int run_unbounded();

}  // namespace test_common
