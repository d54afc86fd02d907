// Tokens as compact records: how the lexer's tokens reach the scanner,
// in a buffer of their own or in the chunks that the read-ahead thread
// fills. A record holds only what its token needs:
//
//   kind + 1, flags and fixed-text code, record size   1 + 1 + 2 bytes
//   interned: hash, length (top bit: the text holds a NUL), text
//                                                      4 + 2 + length bytes
//     or, when its text is its slot's recent text (reader/recent_texts.h,
//     marked by kRecent beside the flags): the slot    2 bytes
//   kHasNumber: number                                 4 bytes
//   kHasFault: fault code, fault line                  1 + 4 bytes
//   kNewLine: the line after the token                 4 bytes
//
// A token's line is written only when it differs from the line after the
// token before, so that most records take a few bytes beside their text.
#ifndef NOLT_READER_TOKEN_RECORD_H_
#define NOLT_READER_TOKEN_RECORD_H_

#include <cstdint>
#include <cstring>

#include "reader/lexer.h"
#include "reader/recent_texts.h"

namespace token_record {

constexpr unsigned kInterned = 1, kHasNumber = 2, kHasFault = 4, kNewLine = 8;
constexpr uint16_t kHoldsNul = 0x8000;
// In the high half of the flags byte, which holds the fixed-text code of a
// record that is not interned.
constexpr unsigned kRecent = 16;

constexpr size_t kHeader = 4;
constexpr size_t kMaxSize = kHeader + 6 + kMaxTokenText + 4 + 5 + 4;
static_assert(kMaxTokenText < kHoldsNul);
static_assert(kFixedTextCount <= 16);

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
inline uint16_t size(const char* record) { return load<uint16_t>(record + 2); }
// Whether an interned record's text is given by its slot alone.
inline bool recent(const char* record) {
  return (static_cast<unsigned char>(record[1]) & (kInterned | kRecent)) == (kInterned | kRecent);
}
// The hash of an interned record that is not recent.
inline uint32_t hash(const char* record) { return load<uint32_t>(record + kHeader); }

// Writes token at out, after a token that left the line at line; returns
// the end of the record (at most kMaxSize bytes on). With recent, a text
// that is its slot's recent text is written as the slot, and any other
// text that may take a slot becomes its slot's text.
inline char* encode(const RawToken& token, int32_t line, char* out,
                    RecentTexts* recent = nullptr) {
  uint32_t number_bits;
  std::memcpy(&number_bits, &token.number, sizeof number_bits);
  unsigned flags = (token.interned ? kInterned : 0u) | (number_bits != 0 ? kHasNumber : 0u) |
                   (token.fault != kNoFault ? kHasFault : 0u) |
                   (token.line != line ? kNewLine : 0u);
  out[0] = static_cast<char>(token.kind + 1);
  out[1] = static_cast<char>(flags | (token.interned ? 0u : unsigned{token.fixed} << 4));
  char* p = out + kHeader;
  if (token.interned) {
    bool nul = std::memchr(token.text, '\0', token.length) != nullptr;
    if (recent != nullptr && !nul && recent_texts::fits(token.length) &&
        recent->seen(token.text, token.length, token.hash)) {
      out[1] = static_cast<char>(flags | kRecent);
      p = store(p, static_cast<uint16_t>(recent_texts::slot_of(token.hash)));
    } else {
      p = store(p, token.hash);
      p = store(p, static_cast<uint16_t>(token.length | (nul ? kHoldsNul : 0)));
      std::memcpy(p, token.text, token.length);
      p += token.length;
    }
  }
  if (flags & kHasNumber) p = store(p, token.number);
  if (flags & kHasFault) {
    *p++ = static_cast<char>(token.fault);
    p = store(p, token.fault_line);
  }
  if (flags & kNewLine) p = store(p, token.line);
  store(out + 2, static_cast<uint16_t>(p - out));
  return p;
}

}  // namespace token_record

#endif  // NOLT_READER_TOKEN_RECORD_H_
