// The program's version text and what identifies its build.
#pragma once

constexpr const char ZIRO_VERSION_TEXT[] = "3.1.15";

// The date the program was built ("Mmm dd yyyy").
const char *ziro_build_date();
// 16 hexadecimal digits that tell one build from another.
const char *ziro_build_id();
