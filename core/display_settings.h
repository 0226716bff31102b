// The five display settings that "-set" and the older "set" command share, selected by a
// letter: a (disassembly lines shown after a run), c, i and l (source lines, their
// indentation and locations) and t.
#pragma once
#include <cstdint>

// The t setting: stored; nothing reads it yet.
extern int32_t display_setting_t;

// Sets the setting of the letter: 0, or 1 for a letter that names none.
int display_setting_set(char letter, int32_t value);
// Reads it: 0, or 1 for a letter that names none.
int display_setting_get(char letter, int32_t *value);
