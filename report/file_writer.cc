#include "report/file_writer.h"

#include <sys/stat.h>

#include <algorithm>

#include "driver/output.h"

namespace {

// Blocks for regular files: a definition file runs to several times the
// size of its rule files, and large blocks keep the system calls few.
constexpr size_t kRegularFileBlock = size_t{256} << 10;

}  // namespace

size_t FileWriter::block_for(FILE* file) {
  struct stat st;
  if (file == nullptr || fstat(fileno(file), &st) != 0) return BUFSIZ;
  if (S_ISREG(st.st_mode)) return kRegularFileBlock;
  // What the C library gives a stream it allocates a buffer for.
  if (st.st_blksize > 0 && static_cast<size_t>(st.st_blksize) < BUFSIZ)
    return static_cast<size_t>(st.st_blksize);
  return BUFSIZ;
}

FileWriter::FileWriter(FILE* file) : FileWriter(file, block_for(file)) {}

FileWriter::FileWriter(FILE* file, size_t block)
    : file_(file), block_(std::max<size_t>(block, 1)), buffer_(new char[block_]) {}

FileWriter::~FileWriter() { flush(); }

void FileWriter::flush() {
  if (used_ > 0) std::fwrite(buffer_.get(), 1, used_, file_);
  used_ = 0;
}

// The buffer is filled up and written; of the rest of the text the whole
// blocks are written at once and what is left is buffered. The stream is so
// written where and when a stdio stream of the same block would be (which
// aligns to blocks of 128 bytes and more only).
void FileWriter::put_slow(const char* text, size_t length) {
  size_t part = limit_ - used_;
  std::memcpy(buffer_.get() + used_, text, part);
  used_ += part;
  text += part;
  length -= part;
  flush();
  limit_ = block_;
  size_t direct = block_ >= 128 ? length - length % block_ : length;
  if (direct > 0) std::fwrite(text, 1, direct, file_);
  std::memcpy(buffer_.get(), text + direct, length - direct);
  used_ = length - direct;
}

void FileWriter::put_number(int64_t number) {
  char digits[text_form::kLongestNumber];
  put(digits, static_cast<size_t>(text_form::put_number(digits, number) - digits));
}
