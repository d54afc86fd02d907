#include "report/file_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "driver/output.h"
#include "store/helper_thread.h"

namespace {

// Blocks for regular files: a definition file runs to several times the
// size of its rule files, and large blocks keep the system calls few.
constexpr size_t kRegularFileBlock = size_t{256} << 10;

// Blocks handed to the writing thread and not yet written, at most; one
// more is being filled meanwhile.
constexpr size_t kBlocksBehind = 2;

}  // namespace

// The thread that writes full blocks in the order they were handed over,
// and the blocks themselves: the one being filled plus kBlocksBehind. The
// thread starts with the first full block, so a file that fits one block
// is written without it; when no thread can start, every block is written
// where it is handed over.
class FileWriter::WriteBehind {
 public:
  WriteBehind(FILE* file, size_t block) : file_(file), block_(block) {}

  // Whether blocks are being written on the thread.
  bool running() const { return state_ == State::kRunning; }

  // Takes a full buffer of used bytes to write and gives back an empty one,
  // waiting while kBlocksBehind are still to be written.
  std::unique_ptr<char[]> hand_over(std::unique_ptr<char[]> full, size_t used) {
    if (state_ == State::kNotStarted) start();
    if (state_ == State::kRefused) {
      std::fwrite(full.get(), 1, used, file_);
      return full;
    }
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return queued_.size() + (writing_ ? 1 : 0) < kBlocksBehind; });
    queued_.push_back({std::move(full), used});
    changed_.notify_all();
    if (!spare_.empty()) {
      std::unique_ptr<char[]> empty = std::move(spare_.back());
      spare_.pop_back();
      return empty;
    }
    hold.unlock();
    return std::unique_ptr<char[]>(new char[block_]);
  }

  // Waits until every block handed over is written.
  void drain() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return queued_.empty() && !writing_; });
  }

  // Writes what is left and ends the thread, if it runs. Last.
  void stop() {
    if (!running()) return;
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  enum class State { kNotStarted, kRunning, kRefused };
  struct Block {
    std::unique_ptr<char[]> bytes;
    size_t used;
  };

  void start() {
    int starter = current_cpu();
    try {
      thread_ = std::thread([this, starter] { run(starter); });
      state_ = State::kRunning;
    } catch (const std::system_error&) {
      state_ = State::kRefused;
    }
  }

  void run(int starter) {
    move_off_cpu(starter);
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      changed_.wait(hold, [this] { return !queued_.empty() || stopping_; });
      if (queued_.empty()) return;
      Block block = std::move(queued_.front());
      queued_.erase(queued_.begin());
      writing_ = true;
      hold.unlock();
      std::fwrite(block.bytes.get(), 1, block.used, file_);
      hold.lock();
      writing_ = false;
      spare_.push_back(std::move(block.bytes));
      changed_.notify_all();
    }
  }

  FILE* file_;
  size_t block_;
  State state_ = State::kNotStarted;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Block> queued_;                   // in the order to write
  std::vector<std::unique_ptr<char[]>> spare_;  // written, to fill again
  bool writing_ = false;
  bool stopping_ = false;
};

size_t FileWriter::block_for(FILE* file) {
  struct stat st;
  if (file == nullptr || fstat(fileno(file), &st) != 0) return BUFSIZ;
  if (S_ISREG(st.st_mode)) return kRegularFileBlock;
  // What the C library gives a stream it allocates a buffer for.
  if (st.st_blksize > 0 && static_cast<size_t>(st.st_blksize) < BUFSIZ)
    return static_cast<size_t>(st.st_blksize);
  return BUFSIZ;
}

FileWriter::FileWriter(FILE* file) : FileWriter(file, block_for(file)) {
  // Only a regular file takes blocks this large.
  if (block_ != kRegularFileBlock) return;
  behind_ = std::make_unique<WriteBehind>(file, block_);
  // No stdio stream's timing to follow: the blocks fill from the start.
  limit_ = block_;
}

FileWriter::FileWriter(FILE* file, size_t block)
    : file_(file), block_(std::max<size_t>(block, 1)), buffer_(new char[block_]) {}

FileWriter::~FileWriter() {
  flush();
  if (behind_ != nullptr) behind_->stop();
}

void FileWriter::flush() {
  if (behind_ != nullptr && behind_->running()) {
    if (used_ > 0) buffer_ = behind_->hand_over(std::move(buffer_), used_);
    used_ = 0;
    behind_->drain();
    return;
  }
  if (used_ > 0) std::fwrite(buffer_.get(), 1, used_, file_);
  used_ = 0;
}

// Fills the block and hands it over as often as the text needs.
void FileWriter::put_behind(const char* text, size_t length) {
  for (;;) {
    size_t part = std::min(length, block_ - used_);
    std::memcpy(buffer_.get() + used_, text, part);
    used_ += part;
    text += part;
    length -= part;
    if (length == 0) return;
    buffer_ = behind_->hand_over(std::move(buffer_), used_);
    used_ = 0;
  }
}

// The buffer is filled up and written; of the rest of the text the whole
// blocks are written at once and what is left is buffered. The stream is so
// written where and when a stdio stream of the same block would be (which
// aligns to blocks of 128 bytes and more only).
void FileWriter::put_slow(const char* text, size_t length) {
  if (behind_ != nullptr) {
    put_behind(text, length);
    return;
  }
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
