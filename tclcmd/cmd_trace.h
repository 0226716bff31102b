// The trace, performance, profile, disassembly and stack commands: inst (with
// len), hist, ahb (with len), perf (with reset), profile (enable, disable and
// the report), disassemble and stack (with clear).
#pragma once
#include <cstdint>

void register_cmd_inst();
void register_cmd_hist();
void register_cmd_ahb();
void register_cmd_perf();
void register_cmd_profile();
void register_cmd_disassemble();
void register_cmd_stack();

// A trace length word: a whole number (base prefix automatic); one that reads
// as a negative signed number stands for `largest`. 0, or 1 when no number.
int parse_trace_length(const char *word, uint32_t largest, uint32_t *length);
