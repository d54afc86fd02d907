// The lexer: splits the bytes of an input stream into tokens. It keeps all
// of its state in itself and touches nothing else, so that it can run ahead
// of the readers on a thread of its own; the scanner (reader/scanner.h)
// interns the texts and reports the faults when it hands the tokens on.
#ifndef NOLT_READER_LEXER_H_
#define NOLT_READER_LEXER_H_

#include <cstddef>
#include <cstdint>

#include "reader/scanner.h"

class InputStream;

// The texts of tokens that carry no symbol, and the faults the lexer meets,
// by their codes in a RawToken.
enum : uint8_t {
  kTextUnknown, kTextStop, kTextLeft, kTextRight, kTextTilde, kTextWildcard,
  kTextMultiWildcard, kTextAndAnd, kTextAmp, kTextOrOr, kTextBar, kTextArrow,
  kTextBindArrow, kFixedTextCount
};
enum : uint8_t {
  kNoFault, kFaultTooLong, kFaultEndInString, kFaultSign, kFaultPoint, kFaultInvalid,
  kFaultCount
};
const char* fixed_text(int code);
const char* fault_text(int code);

// A token as read, before its text is interned.
struct RawToken {
  int16_t kind = 0;
  bool interned = false;  // text (length bytes, hash) is to be interned
  uint8_t fixed = kTextUnknown;  // the text when not interned
  uint8_t fault = kNoFault;      // an error about the token
  const char* text = nullptr;    // interned: the lexer's copy
  uint32_t length = 0;
  uint32_t hash = 0;             // text_hash of the text, when interned
  float number = 0;
  int32_t line = 0;              // the line number after the token
  int32_t fault_line = 0;        // the line number when the fault was met
};

class Lexer {
 public:
  Lexer() = default;
  Lexer(const Lexer&) = delete;
  Lexer& operator=(const Lexer&) = delete;

  // Reads the next token of in (null: END OF FILE) into out, counting lines
  // on from line. out's text stays valid until the next call.
  void scan(InputStream* in, int32_t line, RawToken* out);

 private:
  void set_token(int kind, uint8_t fixed);
  void set_interned(int kind, float number);
  void set_error() { set_interned(TK_ERROR, 0); }
  void fault(uint8_t code);
  void next_line();

  void discard_until(unsigned char ends);
  bool collect_word();
  void read_word(int kind);
  int skip_blanks();
  int read_escaped();
  void discard_string();
  void read_string();
  void read_number(int state);
  void read_signed(int sign);
  void read_prefixed_word(int first);
  void read_variable(int var_kind, int wildcard_kind, uint8_t wildcard_text);
  void read_pair(int second, int pair_kind, uint8_t pair_text, int single_kind,
                 uint8_t single_text);
  void read_pair_or_word(int first, int second, int pair_kind, uint8_t pair_text);

  size_t room_left() const;
  void append(int c) { text_[length_++] = static_cast<char>(c); }

  InputStream* in_ = nullptr;
  RawToken* out_ = nullptr;
  int32_t line_ = 0;
  // The text of the token being read: room for the longest string text.
  char text_[kMaxTokenText + 1] = {};
  int length_ = 0;
};

#endif  // NOLT_READER_LEXER_H_
