// Collects everything printed through the output routes while it lives.
#pragma once
#include <string>

#include "core/output.h"

class output_capture {
 public:
  // Installs write as the output callback, with this capture as its data, and keeps the previous
  // pair so the destructor can put it back; nested captures restore correctly only when destroyed
  // in reverse order of creation.
  output_capture() {
    saved_fn_ = user_output_callback;
    saved_data_ = user_output_data;
    user_output_callback = &output_capture::write;
    user_output_data = this;
  }
  ~output_capture() {
    user_output_callback = saved_fn_;
    user_output_data = saved_data_;
  }
  output_capture(const output_capture &) = delete;
  output_capture &operator=(const output_capture &) = delete;

  // Returns all text gathered since construction or the previous take and leaves the buffer empty,
  // by swapping with a fresh string.
  std::string take() {
    std::string s;
    s.swap(text_);
    return s;
  }

 private:
  // Appends exactly length bytes, so the text need not be null-terminated, and reports the whole
  // length as written.
  static int write(void *user, const char *text, int length) {
    static_cast<output_capture *>(user)->text_.append(text, static_cast<size_t>(length));
    return length;
  }
  std::string text_;
  user_output_fn saved_fn_;
  void *saved_data_;
};
