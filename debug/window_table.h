// The table of one register window that the register displays print.
#pragma once
#include <cstdint>
#include <string>

// Registers r0-r31 of a window (globals, outs, locals, ins) in the order the
// table shows them: ins 0-7, locals 0-7, outs 0-7, globals 0-7.
void window_registers_shown(const uint32_t r[32], uint32_t shown[32]);

// The header of the reg command's table, or of the program's own reg and
// thread words' listing.
enum class window_table_style { reg_command, listing };

// The header line and one row per register number 0-7, from the shown order.
std::string window_table_text(const uint32_t shown[32], window_table_style style);
