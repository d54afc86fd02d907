#include "reader/read_ahead.h"

#include <cstring>
#include <new>
#include <system_error>

#include "reader/input.h"
#include "reader/token_record.h"
#include "store/helper_thread.h"
#include "store/symbol.h"

namespace {

// Tokens travel in a ring of chunks of token records (reader/token_record.h).
constexpr size_t kChunkBytes = size_t{16} << 10;
constexpr uint64_t kChunkCount = 16;
static_assert(token_record::kMaxSize <= kChunkBytes);

// Records with a text (which is what a chunk can hold most of), and how
// many of them ahead of the one handed on have their symbol cells fetched.
constexpr size_t kMaxTexts = kChunkBytes / (token_record::kHeader + 6) + 1;
constexpr int kTextsAhead = 2;
constexpr size_t kNoEnd = ~size_t{0};

constexpr int kReaderSpins = 4000;

// Waits until count differs from seen (or stopping is set), first for
// spins rounds awake, then asleep; returns the count then. The readers'
// thread waits awake for a while, as its wait holds everything up; the
// lexer's thread, which is ahead, sleeps at once.
uint64_t wait_change(const std::atomic<uint64_t>& count, uint64_t seen,
                     const std::atomic<bool>& stopping, int spins) {
  for (int i = 0; i < spins; ++i) {
    uint64_t now = count.load(std::memory_order_acquire);
    if (now != seen || stopping.load(std::memory_order_relaxed)) return now;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  for (;;) {
    uint64_t now = count.load(std::memory_order_acquire);
    if (now != seen || stopping.load(std::memory_order_relaxed)) return now;
    count.wait(seen, std::memory_order_acquire);
  }
}

}  // namespace

struct ReadAhead::Chunk {
  size_t used = 0;
  size_t end_at = kNoEnd;  // the offset of the END OF FILE record, if here
  size_t text_count = 0;
  uint64_t input_done = 0;  // bytes of input split up to the chunk's end
  char bytes[kChunkBytes];
  uint32_t text_hashes[kMaxTexts];  // of the records with a text, in order
};

ReadAhead::ReadAhead() = default;

ReadAhead::~ReadAhead() { stop(); }

bool ReadAhead::start(InputStream* in, int32_t line) {
  stop();
  if (chunks_ == nullptr) {
    // Only the counts start set: the lexer's thread writes the records
    // (and so takes the page faults) before anything reads them.
    chunks_ = std::make_unique_for_overwrite<Chunk[]>(kChunkCount);
    recent_texts_ = std::make_unique<RecentTexts>();
  }
  recent_texts_->clear();
  filled_.store(0);
  used_.store(0);
  wake_at_.store(0);
  stopping_.store(false);
  current_ = nullptr;
  chunk_bytes_ = nullptr;
  chunk_used_ = at_ = 0;
  texts_ = nullptr;
  text_count_ = text_next_ = 0;
  line_ = line;
  in_ = in;
  first_line_ = line;
  starter_cpu_ = current_cpu();
  try {
    thread_ = std::make_unique<std::thread>(&ReadAhead::produce, this);
  } catch (const std::system_error&) {
    thread_.reset();
    in_ = nullptr;
    return false;
  }
  return true;
}

void ReadAhead::stop() {
  if (thread_ == nullptr) return;
  stopping_.store(true);
  // Wakes the thread if it waits for a chunk to fill.
  used_.fetch_add(1, std::memory_order_release);
  used_.notify_all();
  thread_->join();
  thread_.reset();
  in_ = nullptr;
  current_ = nullptr;
  chunk_bytes_ = nullptr;
  chunk_used_ = at_ = 0;
  texts_ = nullptr;
  text_count_ = text_next_ = 0;
}

void ReadAhead::produce() {
  move_off_cpu(starter_cpu_);
  Lexer lexer;
  RawToken token;
  int32_t line = first_line_;
  for (uint64_t n = 0;; ++n) {
    // With the ring full, sleeps until half of it is used up: one wake-up
    // then covers many chunks instead of one each. The readers' side wakes
    // it only when the count it waits for is reached; either that side
    // sees wake_at_ or this one sees the count (both are sequentially
    // consistent), so the wake-up cannot be missed.
    uint64_t used = used_.load(std::memory_order_acquire);
    if (n - used >= kChunkCount) {
      uint64_t want = n - kChunkCount / 2;
      wake_at_.store(want);
      used = used_.load();
      while (used < want && !stopping_.load(std::memory_order_relaxed))
        used = wait_change(used_, used, stopping_, 0);
    }
    if (stopping_.load(std::memory_order_relaxed)) return;

    Chunk& chunk = chunks_[n % kChunkCount];
    char* at = chunk.bytes;
    char* end = chunk.bytes + kChunkBytes - token_record::kMaxSize;
    size_t texts = 0;
    bool ended = false;
    chunk.end_at = kNoEnd;
    while (!ended && at <= end) {
      lexer.scan(in_, line, &token);
      char* record = at;
      at = token_record::encode(token, line, at, recent_texts_.get());
      if (token_record::flags(record) & token_record::kText)
        chunk.text_hashes[texts++] = token.hash;
      line = token.line;
      ended = token.kind == TK_END_OF_FILE;
      if (ended) chunk.end_at = static_cast<size_t>(record - chunk.bytes);
    }
    chunk.used = static_cast<size_t>(at - chunk.bytes);
    chunk.text_count = texts;
    chunk.input_done = in_->consumed();
    filled_.fetch_add(1, std::memory_order_release);
    filled_.notify_one();
    if (ended) return;
  }
}

uint64_t ReadAhead::input_done() const { return current_ != nullptr ? current_->input_done : 0; }

// Past the end of the current chunk: END OF FILE again if it held it,
// else the first record of the next chunk, once the current one is given
// back and the next is filled.
__attribute__((noinline)) const char* ReadAhead::next_in_new_chunk() {
  if (current_ != nullptr && current_->end_at != kNoEnd) return chunk_bytes_ + current_->end_at;
  uint64_t used = used_.load(std::memory_order_relaxed);
  if (current_ != nullptr) {
    ++used;
    used_.store(used);
    if (wake_at_.load() == used) used_.notify_one();
  }
  uint64_t filled = filled_.load(std::memory_order_acquire);
  while (filled <= used) filled = wait_change(filled_, filled, stopping_, kReaderSpins);
  current_ = &chunks_[used % kChunkCount];
  chunk_bytes_ = current_->bytes;
  chunk_used_ = current_->used;
  texts_ = current_->text_hashes;
  text_count_ = current_->text_count;
  text_next_ = 0;
  for (int i = 0; i < kTextsAhead; ++i) fetch_next_text();
  // Every chunk holds a record at least.
  at_ = 0;
  return chunk_bytes_;
}
