/*
 * Implements the image reader over either a stdio file or a memory block supplied by the caller,
 * plus a write-only output file. read_at clips every request to the image size, copies directly
 * from a memory block, and otherwise seeks and reads. fill reloads the 4096-byte buffer behind
 * getc from the current position. close resets every field, so reopening leaves no stale buffer.
 */
#include "libloader/loader/image_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_files.h"

image_file::image_file(const uint8_t *bytes, size_t length) : mem_(bytes), size_(length) {}

image_file::~image_file() { close(); }

// close runs first, so opening again releases the previous file or block.
int image_file::open(const char *path) {
  close();
  // Only regular files hold images; a named pipe given as an image cannot hang the open.
  FILE *f = nullptr;
  uint64_t size = 0;
  const int err = host_file_open_regular(path, &f, &size);
  if (err != 0) return err;
  file_ = f;
  size_ = size;
  pos_ = buf_start_ = 0;
  buf_len_ = 0;
  return 0;
}

void image_file::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  mem_ = nullptr;
  size_ = pos_ = buf_start_ = 0;
  buf_len_ = 0;
}

size_t image_file::read_at(uint64_t offset, void *buffer, size_t length) {
  // Offsets at or past the end give 0. For example, size 100, offset 90 and length 20 return 10.
  if (offset >= size_ || length == 0) return 0;
  if (length > size_ - offset) length = static_cast<size_t>(size_ - offset);
  if (mem_) {
    std::memcpy(buffer, mem_ + offset, length);
    return length;
  }
  // A failed seek counts as zero bytes read.
  if (!file_ || fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
  return std::fread(buffer, 1, length, file_);
}

void image_file::fill() {
  buf_start_ = pos_;
  buf_len_ = read_at(pos_, buffer_, sizeof buffer_);
}

image_out_file::~image_out_file() { close(); }

int image_out_file::open(const char *path, bool append) {
  close();
  int fd = ::open(path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
  if (fd < 0) return errno;
  file_ = fdopen(fd, append ? "ab" : "wb");
  if (!file_) {
    // errno is saved before ::close runs, because ::close could change it.
    int err = errno;
    ::close(fd);
    return err;
  }
  return 0;
}

int image_out_file::close() {
  int rc = 0;
  if (file_ && std::fclose(file_) != 0) rc = errno;
  file_ = nullptr;
  return rc;
}
