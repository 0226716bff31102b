// The one place where image files are read and written: a file opened with
// C stdio, or a block of host memory read the same way.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

class image_file {
 public:
  image_file() = default;
  // Reads from a block of memory that must outlive the object.
  image_file(const uint8_t *bytes, size_t length);
  ~image_file();
  image_file(const image_file &) = delete;
  image_file &operator=(const image_file &) = delete;

  // Opens a file for reading; returns 0 or the errno of the failure.
  int open(const char *path);
  void close();

  // The size of the image in bytes.
  uint64_t size() const { return size_; }
  // Reads up to length bytes at offset; returns the number read (short at the end).
  size_t read_at(uint64_t offset, void *buffer, size_t length);
  // True when [offset, offset + length) lies inside the image.
  bool holds(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }

  // Sequential character reading for the text formats.
  void rewind() { pos_ = 0; }
  int getc() {
    if (pos_ >= size_) return EOF;
    if (pos_ < buf_start_ || pos_ >= buf_start_ + buf_len_) fill();
    if (buf_len_ == 0) return EOF;
    return buffer_[pos_++ - buf_start_];
  }
  uint64_t position() const { return pos_; }

 private:
  void fill();

  FILE *file_ = nullptr;
  const uint8_t *mem_ = nullptr;
  uint64_t size_ = 0;
  uint64_t pos_ = 0;
  uint64_t buf_start_ = 0;
  size_t buf_len_ = 0;
  unsigned char buffer_[4096];
};

// An output file, closed on every path.
class image_out_file {
 public:
  image_out_file() = default;
  ~image_out_file();
  image_out_file(const image_out_file &) = delete;
  image_out_file &operator=(const image_out_file &) = delete;

  // Creates the file with permissions 0644, appending or truncating; 0 or errno.
  int open(const char *path, bool append);
  int close();
  FILE *get() const { return file_; }

 private:
  FILE *file_ = nullptr;
};
