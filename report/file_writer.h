// Buffered writing of a generated file. The many short pieces of a
// definition file are copied into one buffer, which goes to the stream a
// block at a time.
//
// A regular file takes large blocks, written on a thread of their own
// while the next ones fill: the system's part of a write (copying the
// bytes, preparing the file's pages) then happens beside the analysis
// rather than in its way. Any other stream (a pipe, a terminal,
// /dev/stdout) gets the blocks that the C library's own buffering would
// give it, at the same offsets and at the same moments, so that what it
// shows interleaves with the console output exactly as a plain stdio
// stream's would.
#ifndef NOLT_REPORT_FILE_WRITER_H_
#define NOLT_REPORT_FILE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

class FileWriter {
 public:
  // Writes to file (which should be unbuffered, see unbuffer) in blocks of
  // the size that suits it, on a second thread for a regular file of more
  // than one block (when one can be started).
  explicit FileWriter(FILE* file);
  // Writes to file in blocks of block bytes (at least 1), each as it fills.
  FileWriter(FILE* file, size_t block);
  // Writes what is still buffered and waits until every block is written.
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // The block size that a stream on file gets.
  static size_t block_for(FILE* file);
  // Turns the stream's own buffer off: the writer buffers for it.
  static void unbuffer(FILE* file) { std::setvbuf(file, nullptr, _IONBF, 0); }

  // Literals by their known length.
  template <size_t N>
  void put(const char (&literal)[N]) {
    put(literal, N - 1);
  }
  void put(const char* text, size_t length) {
    // A text that just fills the buffer leaves it unwritten until the
    // next byte comes, as a stdio buffer does.
    if (length <= limit_ - used_) {
      std::memcpy(buffer_.get() + used_, text, length);
      used_ += length;
      return;
    }
    put_slow(text, length);
  }
  void put_text(const char* text) { put(text, std::strlen(text)); }
  void put_text(const std::string& text) { put(text.data(), text.size()); }
  void put_char(char c) { put(&c, 1); }
  void put_number(int64_t number);

  // Writes what is buffered to the stream (and, writing behind, waits
  // until it is written).
  void flush();

 private:
  class WriteBehind;

  void put_slow(const char* text, size_t length);
  void put_behind(const char* text, size_t length);

  FILE* file_;
  std::unique_ptr<WriteBehind> behind_;  // for a regular file, else null
  size_t block_;
  // Bytes the buffer takes before it is written: 0 until the first write,
  // since a stdio stream writes the whole blocks of its first text at
  // once; block_ from then on, and from the start when writing behind.
  size_t limit_ = 0;
  size_t used_ = 0;
  std::unique_ptr<char[]> buffer_;
};

#endif  // NOLT_REPORT_FILE_WRITER_H_
