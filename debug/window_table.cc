/*
 * Reorders a window's 32 registers from r numbering into display columns and formats them as a
 * header and eight rows.
 */
#include "debug/window_table.h"

#include <cstdio>

// r holds globals at 0-7, outs at 8-15, locals at 16-23 and ins at 24-31; for example, r[24] (i0)
// becomes shown[0].
void window_registers_shown(const uint32_t r[32], uint32_t shown[32]) {
  for (uint32_t i = 0; i < 8; ++i) {
    shown[i] = r[24 + i];
    shown[8 + i] = r[16 + i];
    shown[16 + i] = r[8 + i];
    shown[24 + i] = r[i];
  }
}

std::string window_table_text(const uint32_t shown[32], window_table_style style) {
  std::string text = style == window_table_style::reg_command
                         ? "       INS        LOCALS     OUTS       GLOBALS\n"
                         : "\n\t  INS       LOCALS      OUTS     GLOBALS\n";
  for (int i = 0; i < 8; ++i) {
    char row[64];
    std::snprintf(row, sizeof row, "   %d:  %08x   %08x   %08x   %08x\n", i, shown[i], shown[8 + i],
                  shown[16 + i], shown[24 + i]);
    text += row;
  }
  return text;
}
