/*
 * Serves bytes from one memory block or from successive buffered file reads.
 */
#include "reader/input.h"

InputStream::InputStream(FILE* file) : file_(file), pos_(buffer_), end_(buffer_) {}

InputStream::InputStream(const char* data, size_t size)
    : pos_(data), end_(data + size), read_(size) {}

bool InputStream::refill() {
  // Without a file, the memory block's end is final.
  if (file_ == nullptr) return false;
  size_t n = std::fread(buffer_, 1, sizeof buffer_, file_);
  pos_ = buffer_;
  end_ = buffer_ + n;
  read_ += n;
  return n > 0;
}
