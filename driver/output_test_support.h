// A test's view of what NOLT shows: the pieces handed to a sink, and
// standard output in batch mode with the model of its buffer.
#ifndef NOLT_DRIVER_OUTPUT_TEST_SUPPORT_H_
#define NOLT_DRIVER_OUTPUT_TEST_SUPPORT_H_

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "driver/output.h"
#include "nolt.h"

namespace output_test {

// Keeps each piece of text shown, as it was handed over.
class PieceSink : public OutputSink {
 public:
  void output_text(std::string_view piece) override { pieces.emplace_back(piece); }
  void output_message(std::string_view header, std::string_view body) override {
    pieces.emplace_back(std::string(header).append(body));
  }
  std::vector<std::string> pieces;
};

// Bytes standard output writes before the final flush when pieces follow
// fill bytes in its buffer: a piece that does not fit flushes what is held
// first, and a piece larger than the buffer goes out at once.
inline size_t flushed_before_end(size_t fill, const std::vector<std::string>& pieces) {
  size_t held = fill;
  size_t flushed = 0;
  for (const std::string& piece : pieces) {
    if (piece.size() > kStdoutBufferSize - held) {
      flushed += held;
      held = 0;
      if (piece.size() > kStdoutBufferSize) {
        flushed += piece.size();
        continue;
      }
    }
    held += piece.size();
  }
  return flushed;
}

// Standard output in batch mode, sent to a temporary file for the length
// of a test.
class BatchOutput {
 public:
  BatchOutput() {
    flush_output();
    file_ = std::tmpfile();
    saved_ = dup(1);
    dup2(fileno(file_), 1);
    run.batch_mode = 1;
  }
  ~BatchOutput() {
    flush_output();
    dup2(saved_, 1);
    close(saved_);
    std::fclose(file_);
  }
  // Bytes handed on from NOLT's buffer so far.
  size_t written() const {
    std::fflush(stdout);
    struct stat status {};
    fstat(fileno(file_), &status);
    return static_cast<size_t>(status.st_size);
  }
  // Everything written, after a flush.
  std::string text() {
    flush_output();
    std::string all(written(), '\0');
    std::rewind(file_);
    all.resize(std::fread(all.data(), 1, all.size(), file_));
    return all;
  }

 private:
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

}  // namespace output_test

#endif  // NOLT_DRIVER_OUTPUT_TEST_SUPPORT_H_
