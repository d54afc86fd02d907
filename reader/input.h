// A byte source for the scanners: a file or a block of memory, read one byte
// at a time with one byte of push-back.
#ifndef NOLT_READER_INPUT_H_
#define NOLT_READER_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

class InputStream {
 public:
  static constexpr int kEnd = -1;

  // Reads an open file (not closed here).
  explicit InputStream(FILE* file);
  // Reads size bytes at data (not copied; must outlive the stream).
  InputStream(const char* data, size_t size);
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // The next byte as 0..255, or kEnd at the end of input.
  int get() {
    if (pushed_ != kNone) {
      int c = pushed_;
      pushed_ = kNone;
      return c;
    }
    if (pos_ == end_ && !refill()) return kEnd;
    return static_cast<unsigned char>(*pos_++);
  }

  // Puts one byte (or kEnd) back; the next get returns it.
  void unget(int c) { pushed_ = c; }

  // What get would return, without getting it (as get then unget).
  int peek() {
    if (pushed_ != kNone) return pushed_;
    if (pos_ == end_ && !refill()) {
      pushed_ = kEnd;
      return kEnd;
    }
    return static_cast<unsigned char>(*pos_);
  }

  // The bytes read in but not yet got, for scanners that pass over many
  // bytes at once: empty while a byte is pushed back or when the buffered
  // bytes are used up (get then reads on). skip_to(p), with p in
  // [unread_begin(), unread_end()], gets the bytes before p.
  const char* unread_begin() const { return pos_; }
  const char* unread_end() const { return pushed_ == kNone ? end_ : pos_; }
  void skip_to(const char* p) { pos_ = p; }

  // About how many bytes were got so far (skipped ones too): a byte
  // pushed back still counts.
  uint64_t consumed() const { return read_ - static_cast<uint64_t>(end_ - pos_); }

 private:
  static constexpr int kNone = -2;
  bool refill();

  FILE* file_ = nullptr;
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  int pushed_ = kNone;
  uint64_t read_ = 0;  // bytes brought in so far
  char buffer_[65536];
};

#endif  // NOLT_READER_INPUT_H_
