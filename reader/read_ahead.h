// Reading ahead: a second thread splits a large stream into tokens while
// the readers work on the tokens before them. The tokens are exactly those
// the lexer gives read one by one; only their texts are interned later, by
// the scanner, so that every other record stays with the readers' thread.
// A text met lately travels as its slot in the recent texts
// (reader/recent_texts.h), and the scanner keeps what each slot was read
// as.
#ifndef NOLT_READER_READ_AHEAD_H_
#define NOLT_READER_READ_AHEAD_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "reader/lexer.h"
#include "reader/recent_texts.h"
#include "reader/token_record.h"
#include "store/symbol.h"

class InputStream;

class ReadAhead {
 public:
  ReadAhead();
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Starts reading in, counting lines on from line; false when no thread
  // could be started (nothing has been read then).
  bool start(InputStream* in, int32_t line);
  // Stops reading and waits for the thread; the stream is left where the
  // thread stopped.
  void stop();

  bool active() const { return thread_ != nullptr; }
  InputStream* input() const { return in_; }

  // The record of the next token (reader/token_record.h), which stays the
  // next one until skip(its size); it stays valid until the next peek.
  // After END OF FILE, END OF FILE again.
  const char* peek() { return at_ < chunk_used_ ? chunk_bytes_ + at_ : next_in_new_chunk(); }
  void skip(size_t bytes) { at_ += bytes; }
  // The next record when it lies in the current chunk, else nullptr (peek
  // then moves on to the next chunk).
  const char* here() const { return at_ < chunk_used_ ? chunk_bytes_ + at_ : nullptr; }
  // The line after the last token handed on, for reading the next record.
  int32_t& line() { return line_; }
  // About how many bytes of the input the tokens handed on so far cover:
  // those up to the end of the current chunk; 0 before the first.
  uint64_t input_done() const;

  // Fetches the symbol-table cells for the next record with a text that
  // was not fetched yet: called for each such record handed on, it keeps
  // the fetches a few of them ahead, so that interning does not wait.
  void fetch_next_text() {
    if (text_next_ < text_count_) prefetch_symbol(texts_[text_next_++]);
  }

 private:
  struct Chunk;
  void produce();
  const char* next_in_new_chunk();

  InputStream* in_ = nullptr;
  int32_t first_line_ = 0;
  int starter_cpu_ = -1;  // where start() ran: the thread moves off it
  std::unique_ptr<std::thread> thread_;
  std::unique_ptr<Chunk[]> chunks_;  // a ring, filled and used in turn
  std::unique_ptr<RecentTexts> recent_texts_;  // the lexer's thread's

  // Chunks filled and chunks used up since the start; each side only
  // counts up its own.
  alignas(64) std::atomic<uint64_t> filled_{0};
  alignas(64) std::atomic<uint64_t> used_{0};
  // The count of used chunks that the lexer's thread sleeps for, if any.
  std::atomic<uint64_t> wake_at_{0};
  std::atomic<bool> stopping_{false};

  // The readers' side.
  alignas(64) Chunk* current_ = nullptr;
  const char* chunk_bytes_ = nullptr;  // current_'s records
  size_t chunk_used_ = 0;              // and their bytes (0 before the first)
  size_t at_ = 0;                      // offset of the next record in current_
  const uint32_t* texts_ = nullptr;    // current_'s text hashes
  size_t text_count_ = 0;
  size_t text_next_ = 0;               // the first not fetched yet
  int32_t line_ = 0;  // the line after the last token handed on
};

#endif  // NOLT_READER_READ_AHEAD_H_
