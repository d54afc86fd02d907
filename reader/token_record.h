// Tokens as compact records: how the lexer's tokens reach the scanner,
// in a buffer of their own or in the chunks that the read-ahead thread
// fills. A record holds only what its token needs. Its first four bytes:
//
//   kind + 1                                           1 byte
//   flags (low half), lines the token moved on (high)  1 byte
//   entry: of the recent or fixed texts                2 bytes
//
// then, by its flags:
//
//   kText: hash, length (top bit: the text holds a NUL), text
//                                                      4 + 2 + length bytes
//   kNumber: number                                    4 bytes
//   kFault: fault code, fault line                     1 + 4 bytes
//   kLine: the line after the token                    4 bytes
//
// Without kText the token's text, symbol and number are those of its entry
// (reader/recent_texts.h): a recent text or a fixed one. With kText the
// text is new or has left its slot, and the entry is the slot it takes
// (recent_texts::kNoSlot: none). Most records are the four bytes alone: a
// text met lately or a fixed one, on the same line as the token before or
// a few lines on.
#ifndef NOLT_READER_TOKEN_RECORD_H_
#define NOLT_READER_TOKEN_RECORD_H_

#include <cstdint>
#include <cstring>

#include "reader/lexer.h"
#include "reader/recent_texts.h"

namespace token_record {

constexpr unsigned kText = 1, kNumber = 2, kFault = 4, kLine = 8;
constexpr uint16_t kHoldsNul = 0x8000;
constexpr int32_t kMaxLineStep = 15;

constexpr size_t kHeader = 4;
constexpr size_t kMaxSize = kHeader + 6 + kMaxTokenText + 4 + 5 + 4;
static_assert(kMaxTokenText < kHoldsNul);

template <typename T>
inline T load(const char* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

template <typename T>
inline char* store(char* p, T value) {
  std::memcpy(p, &value, sizeof value);
  return p + sizeof value;
}

inline int kind(const char* record) { return static_cast<unsigned char>(record[0]) - 1; }
inline unsigned flags(const char* record) { return static_cast<unsigned char>(record[1]) & 15u; }
inline int32_t line_step(const char* record) { return static_cast<unsigned char>(record[1]) >> 4; }
inline uint16_t entry(const char* record) { return load<uint16_t>(record + 2); }
// The hash of a record with kText.
inline uint32_t hash(const char* record) { return load<uint32_t>(record + kHeader); }

// The bytes of a record.
inline size_t size(const char* record) {
  unsigned f = flags(record);
  if (f == 0) return kHeader;
  size_t n = kHeader;
  if (f & kText) n += 6 + (load<uint16_t>(record + kHeader + 4) & ~kHoldsNul);
  if (f & kNumber) n += 4;
  if (f & kFault) n += 5;
  if (f & kLine) n += 4;
  return n;
}

// Writes token at out, after a token that left the line at line; returns
// the end of the record (at most kMaxSize bytes on). With recent, a text
// whose slot holds it (with the same number) is written as the slot, and
// any other text that may take a slot becomes its slot's.
inline char* encode(const RawToken& token, int32_t line, char* out,
                    RecentTexts* recent = nullptr) {
  uint32_t number_bits;
  std::memcpy(&number_bits, &token.number, sizeof number_bits);
  unsigned flags = token.fault != kNoFault ? kFault : 0u;
  int32_t step = token.line - line;
  if (step < 0 || step > kMaxLineStep) {
    flags |= kLine;
    step = 0;
  }
  uint16_t entry = static_cast<uint16_t>(recent_texts::kFixed + token.fixed);
  bool nul = false;
  if (token.interned) {
    nul = std::memchr(token.text, '\0', token.length) != nullptr;
    bool may_take = recent != nullptr && !nul && recent_texts::fits(token.length);
    entry = static_cast<uint16_t>(recent_texts::slot_of(token.hash));
    if (!may_take || !recent->seen(token.text, token.length, token.hash, token.number)) {
      flags |= kText | (number_bits != 0 ? kNumber : 0u);
      if (!may_take) entry = recent_texts::kNoSlot;
    }
  } else if (number_bits != 0) {
    flags |= kNumber;
  }
  out[0] = static_cast<char>(token.kind + 1);
  out[1] = static_cast<char>(flags | static_cast<unsigned>(step) << 4);
  char* p = store(out + 2, entry);
  if (flags & kText) {
    p = store(p, token.hash);
    p = store(p, static_cast<uint16_t>(token.length | (nul ? kHoldsNul : 0)));
    std::memcpy(p, token.text, token.length);
    p += token.length;
  }
  if (flags & kNumber) p = store(p, token.number);
  if (flags & kFault) {
    *p++ = static_cast<char>(token.fault);
    p = store(p, token.fault_line);
  }
  if (flags & kLine) p = store(p, token.line);
  return p;
}

}  // namespace token_record

#endif  // NOLT_READER_TOKEN_RECORD_H_
