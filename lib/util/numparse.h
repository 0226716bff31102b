// Number parsers: 32-bit strtoul/strtol and strict whole-text parsers.
#pragma once
#include <cstdint>

// 32-bit strtoul and strtol: leading white space, an optional sign, base 0 for an automatic
// "0x"/"0" prefix, else 2 to 36. Overflow sets ERANGE and saturates (strtoul32 negates
// modulo 2^32 like strtoul); no digit or a bad base sets EINVAL, returns 0 and *end = text.
uint32_t strtoul32(const char *text, char **end, int base);
int32_t strtol32(const char *text, char **end, int base);

// Whole-text parsers: 0 when the text is exactly one number (leading white space allowed),
// else an error number (EINVAL nothing read or characters left, ERANGE out of range);
// *value is written only on success.
int parse_u32(const char *text, uint32_t *value);
int parse_s32(const char *text, int32_t *value);
int parse_u64(const char *text, uint64_t *value);
int parse_s64(const char *text, int64_t *value);
int parse_u32_dec(const char *text, uint32_t *value);
int parse_s32_dec(const char *text, int32_t *value);
int parse_u64_dec(const char *text, uint64_t *value);
int parse_s64_dec(const char *text, int64_t *value);
int parse_u32_hex(const char *text, uint32_t *value);
int parse_s32_hex(const char *text, int32_t *value);
int parse_u64_hex(const char *text, uint64_t *value);
int parse_s64_hex(const char *text, int64_t *value);

// Leading-number parsers in a given base: the error number (EINVAL when nothing was read,
// ERANGE with the saturated value), else 0. *end points after the number; *value is
// written whenever digits were read.
int parse_u32_end(const char *text, char **end, int base, uint32_t *value);
int parse_s32_end(const char *text, char **end, int base, int32_t *value);
int parse_u64_end(const char *text, char **end, int base, uint64_t *value);
int parse_s64_end(const char *text, char **end, int base, int64_t *value);
