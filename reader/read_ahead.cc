#include "reader/read_ahead.h"

#include <cstring>
#include <new>
#include <system_error>

#include "store/symbol.h"

namespace {

// Tokens travel in a ring of chunks, each token as a compact record: its
// kind and what it holds, then only the fields it needs (a token's line
// only when it differs from the one before). Most records take a few bytes
// beside the text, so little memory passes between the threads.
//
//   kind + 1, flags                       2 bytes
//   interned: length, hash, text          2 + 4 + length bytes
//   else: fixed text code                 1 byte
//   kHasNumber: number                    4 bytes
//   kHasFault: fault code, fault line     1 + 4 bytes
//   kNewLine: line                        4 bytes
constexpr size_t kChunkBytes = size_t{16} << 10;
constexpr uint64_t kChunkCount = 16;
constexpr size_t kMaxRecord = 2 + 2 + 4 + kMaxTokenText + 4 + 5 + 4;
static_assert(kMaxRecord <= kChunkBytes);
static_assert(kMaxTokenText <= UINT16_MAX);

enum : uint8_t { kInterned = 1, kHasNumber = 2, kHasFault = 4, kNewLine = 8 };

template <typename T>
char* put(char* p, T value) {
  std::memcpy(p, &value, sizeof value);
  return p + sizeof value;
}

template <typename T>
const char* get(const char* p, T* value) {
  std::memcpy(value, p, sizeof *value);
  return p + sizeof *value;
}

// Writes token at p, after a token that left the line at line; returns
// the end of the record.
char* encode(const RawToken& token, int32_t line, char* p) {
  uint32_t number_bits;
  std::memcpy(&number_bits, &token.number, sizeof number_bits);
  uint8_t flags = (token.interned ? kInterned : 0) | (number_bits != 0 ? kHasNumber : 0) |
                  (token.fault != kNoFault ? kHasFault : 0) | (token.line != line ? kNewLine : 0);
  *p++ = static_cast<char>(token.kind + 1);
  *p++ = static_cast<char>(flags);
  if (token.interned) {
    p = put(p, static_cast<uint16_t>(token.length));
    p = put(p, token.hash);
    std::memcpy(p, token.text, token.length);
    p += token.length;
  } else {
    *p++ = static_cast<char>(token.fixed);
  }
  if (flags & kHasNumber) p = put(p, token.number);
  if (flags & kHasFault) {
    *p++ = static_cast<char>(token.fault);
    p = put(p, token.fault_line);
  }
  if (flags & kNewLine) p = put(p, token.line);
  return p;
}

// Reads the record at p into token, whose line is that of the token
// before; returns the end of the record.
const char* decode(const char* p, RawToken* token) {
  token->kind = static_cast<int16_t>(static_cast<unsigned char>(p[0]) - 1);
  uint8_t flags = static_cast<uint8_t>(p[1]);
  p += 2;
  token->interned = flags & kInterned;
  if (token->interned) {
    uint16_t length;
    p = get(p, &length);
    token->length = length;
    p = get(p, &token->hash);
    token->text = p;
    p += length;
  } else {
    token->fixed = static_cast<uint8_t>(*p++);
  }
  token->number = 0;
  if (flags & kHasNumber) p = get(p, &token->number);
  token->fault = kNoFault;
  if (flags & kHasFault) {
    token->fault = static_cast<uint8_t>(*p++);
    p = get(p, &token->fault_line);
  }
  if (flags & kNewLine) p = get(p, &token->line);
  return p;
}

// Tokens decoded ahead of the one handed on, whose symbol cells are fetched
// early.
constexpr unsigned kPrefetchDistance = 8;
static_assert(kPrefetchDistance < ReadAhead::kDecoded);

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
  char bytes[kChunkBytes];
};

ReadAhead::ReadAhead() = default;

ReadAhead::~ReadAhead() { stop(); }

bool ReadAhead::start(InputStream* in, int32_t line) {
  stop();
  if (chunks_ == nullptr) chunks_ = std::make_unique<Chunk[]>(kChunkCount);
  filled_.store(0);
  used_.store(0);
  stopping_.store(false);
  current_ = nullptr;
  at_ = 0;
  first_ = last_ = 0;
  line_ = line;
  ended_ = false;
  in_ = in;
  first_line_ = line;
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
}

void ReadAhead::produce() {
  Lexer lexer;
  RawToken token;
  int32_t line = first_line_;
  for (uint64_t n = 0;; ++n) {
    // Waits for the chunk filled kChunkCount chunks ago to be used up.
    uint64_t used = used_.load(std::memory_order_acquire);
    while (n - used >= kChunkCount && !stopping_.load(std::memory_order_relaxed))
      used = wait_change(used_, used, stopping_, 0);
    if (stopping_.load(std::memory_order_relaxed)) return;

    Chunk& chunk = chunks_[n % kChunkCount];
    char* at = chunk.bytes;
    char* end = chunk.bytes + kChunkBytes - kMaxRecord;
    bool ended = false;
    while (!ended && at <= end) {
      lexer.scan(in_, line, &token);
      at = encode(token, line, at);
      line = token.line;
      ended = token.kind == TK_END_OF_FILE;
    }
    chunk.used = static_cast<size_t>(at - chunk.bytes);
    filled_.fetch_add(1, std::memory_order_release);
    filled_.notify_one();
    if (ended) return;
  }
}

// Gives the current chunk back and waits for the next.
void ReadAhead::next_chunk() {
  uint64_t used = used_.load(std::memory_order_relaxed);
  if (current_ != nullptr) {
    ++used;
    used_.store(used, std::memory_order_release);
    used_.notify_one();
  }
  uint64_t filled = filled_.load(std::memory_order_acquire);
  while (filled <= used) filled = wait_change(filled_, filled, stopping_, kReaderSpins);
  current_ = &chunks_[used % kChunkCount];
  at_ = 0;
}

// Decodes the next record of the current chunk into the ring and fetches
// the symbol cell its text will need.
inline void ReadAhead::decode_next() {
  RawToken& token = decoded_[last_++ % kDecoded];
  token.line = line_;
  at_ = static_cast<size_t>(decode(current_->bytes + at_, &token) - current_->bytes);
  line_ = token.line;
  if (token.interned) prefetch_symbol(token.hash);
}

const RawToken& ReadAhead::next() {
  if (ended_) return end_token_;
  if (first_ == last_) {
    // The texts of decoded tokens lie in the current chunk: it is given
    // back only once they have all been handed on.
    if (current_ == nullptr || at_ >= current_->used) next_chunk();
    for (unsigned i = 0; i < kPrefetchDistance && at_ < current_->used; ++i) decode_next();
  } else if (at_ < current_->used) {
    decode_next();
  }
  const RawToken& token = decoded_[first_++ % kDecoded];
  if (token.kind == TK_END_OF_FILE) {
    ended_ = true;
    end_token_ = token;
    return end_token_;
  }
  return token;
}
