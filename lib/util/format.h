// printf-style formatting into caller buffers and into heap texts released with free().
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <memory>

// Always NUL-terminates a buffer of non-zero size; returns the length of the whole
// formatted text even when it did not fit (or when there is no buffer), -1 on a format error.
int vformat_to_buffer(char *buffer, size_t size, const char *format, va_list ap)
    __attribute__((format(printf, 3, 0)));
int format_to_buffer(char *buffer, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// A new heap text of exactly the needed size; the length, or -1 with *out null.
int vformat_alloc(char **out, const char *format, va_list ap) __attribute__((format(printf, 2, 0)));
int format_alloc(char **out, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Appends to a heap text (null counts as empty), keeping its allocation a multiple of
// append_block bytes; the new length, or -1 with the text unchanged. Format arguments
// must not point into the text, which may move; append_string allows it.
constexpr size_t append_block = 1024;
constexpr size_t append_alloc_size(size_t length) {
  return (length + 1 + append_block - 1) / append_block * append_block;
}
int vappend_format(char **text, const char *format, va_list ap)
    __attribute__((format(printf, 2, 0)));
int append_format(char **text, const char *format, ...) __attribute__((format(printf, 2, 3)));
int append_string(char **text, const char *suffix);

// Owner of a heap text made by the functions above.
struct heap_text_free {
  void operator()(char *text) const { std::free(text); }
};
using heap_text = std::unique_ptr<char, heap_text_free>;
