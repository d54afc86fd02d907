// Reading ahead: a second thread splits a large stream into tokens while
// the readers work on the tokens before them. The tokens are exactly those
// the lexer gives read one by one; only their texts are interned later, by
// the scanner, so that every other record stays with the readers' thread.
// A text met lately travels as its slot in the recent texts
// (reader/recent_texts.h), and the scanner finds its symbol there.
#ifndef NOLT_READER_READ_AHEAD_H_
#define NOLT_READER_READ_AHEAD_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "reader/lexer.h"
#include "reader/recent_texts.h"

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

  // The record of the next token (reader/token_record.h); it stays valid
  // until the next call. After END OF FILE, END OF FILE again.
  const char* next();
  // The line after the last token handed on, for reading the next record.
  int32_t& line() { return line_; }
  // The symbols of the recent texts, kept by whoever reads the records.
  RecentSymbols* recent_symbols() { return recent_symbols_.get(); }

 private:
  struct Chunk;
  void produce();
  void next_chunk();
  void prefetch_next();

  InputStream* in_ = nullptr;
  int32_t first_line_ = 0;
  std::unique_ptr<std::thread> thread_;
  std::unique_ptr<Chunk[]> chunks_;  // a ring, filled and used in turn
  std::unique_ptr<RecentTexts> recent_texts_;  // the lexer's thread's
  std::unique_ptr<RecentSymbols> recent_symbols_;

  // Chunks filled and chunks used up since the start; each side only
  // counts up its own.
  alignas(64) std::atomic<uint64_t> filled_{0};
  alignas(64) std::atomic<uint64_t> used_{0};
  // The count of used chunks that the lexer's thread sleeps for, if any.
  std::atomic<uint64_t> wake_at_{0};
  std::atomic<bool> stopping_{false};

  // The readers' side.
  alignas(64) Chunk* current_ = nullptr;
  size_t at_ = 0;     // offset of the next record in current_
  size_t ahead_ = 0;  // offset of the first record not prefetched yet
  int32_t line_ = 0;  // the line after the last token handed on
  const char* ended_ = nullptr;  // the END OF FILE record, once handed on
};

#endif  // NOLT_READER_READ_AHEAD_H_
