// Shared helpers of the core tests: one processor, code at the start of RAM.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

#include "core/cpu.h"
#include "core/machine.h"
#include "tests/core/flat_system.h"
#include "tests/core/sparc_asm.h"

namespace coretest {

constexpr uint32_t CODE = flat::RAM_BASE;
constexpr uint32_t TRAPS = flat::RAM_BASE + 0x10000;  // trap table, traps enabled
constexpr uint32_t DATA = flat::RAM_BASE + 0x20000;

inline cpu_state &cpu0() { return cpu_array()[0]; }
inline uint32_t &R(sparc::reg r) { return *cpu0().cur[r]; }

// A fresh system with the words at CODE; traps enabled into TRAPS when asked.
inline void load(std::initializer_list<uint32_t> words, bool traps_on = false,
                 const flat::options &o = flat::options()) {
  flat::setup(o);
  flat::write_words(CODE, words);
  if (traps_on) {
    cpu0().psr |= PSR_ET;
    cpu0().tbr = TRAPS;
  }
}

// Time at which the last run's stop completed (cycles since the restart).
inline uint32_t stop_time() { return cpu0().stop_time; }

}  // namespace coretest
