// SPARC V8 disassembler (with the family's MAC and CASA) and the listings built on it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/trap_names.h"

struct cpu_state;

// Room for any instruction text, padded or not, with its NUL.
constexpr size_t DISASM_TEXT_MAX = 96;

// One instruction word at `address` as assembler text; with pad the text is
// left-justified in 32 columns. Writes at most size bytes (NUL included) and
// returns the length written. Allocates nothing.
int disassemble_instruction(char *text, size_t size, uint32_t address, uint32_t word, int pad);

// Condition names of bits 28-25 of a branch or trap word.
const char *cond_name_icc(uint32_t word);
const char *cond_name_fcc(uint32_t word);
const char *cond_name_ccc(uint32_t word);

// Register name of integer register r (0-31): "%g0".."%i7", "%sp", "%fp".
const char *int_reg_name(uint32_t r);

// The word at a virtual address as the processor sees it, through the debug
// path (no side effects, no timing). 0 ok, 1 unreadable or no processor.
int disasm_read_word(cpu_state *cpu, uint32_t address, uint32_t *word);

// count instructions from address (a negative count ends at the address).
void print_disassembly_lines(cpu_state *cpu, uint32_t address, int32_t count);
// The window around PC and nPC shown while stepping.
void print_disassembly_window(cpu_state *cpu);
// The instruction at address, padded, into text; 0, or 1 without a processor.
int disassemble_at(cpu_state *cpu, uint32_t address, char *text, size_t size);

// 1 when the word at address (selected processor, debug read) is a Bicc, JMPL or RETT.
int is_branch_or_jump(uint32_t address);
// " %08x  %08x  %s": address, word and its text.
void print_insn_line(uint32_t address, uint32_t word, int pad);
