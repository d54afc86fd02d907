#include "reader/lexer.h"

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "reader/input.h"
#include "store/symbol.h"

namespace {

constexpr int kEnd = InputStream::kEnd;

// A word, number or string may hold this many characters; one more is a
// length error. Only the character after a backslash and a string's closing
// quote may go beyond it.
constexpr int kMaxHeld = 511;
constexpr int kReportedLimit = 512;

// Character classes, indexed by byte value + 1 so that kEnd has a slot.
enum : unsigned char {
  kEndsWord = 1,    // ends a word (and is put back)
  kEndsNumber = 2,  // ends a number (and is put back)
  kBlank = 4,       // white space between tokens
  kStray = 8,       // neither starts a token nor continues a word
  kStringStop = 16, // needs a look inside a string: quote, backslash, newline
};

struct CharClasses {
  unsigned char of[257];
  constexpr CharClasses() : of() {
    for (int c = -1; c < 256; ++c) {
      unsigned char k = 0;
      bool control = c < ' ' || c > '~';  // kEnd, controls, DEL and above
      if (control || c == ' ' || c == ';' || c == '(' || c == ')' ||
          c == '&' || c == '|')
        k |= kEndsWord | kEndsNumber;
      if (c == '<' || c == '"' || c == '~') k |= kEndsWord;
      if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r')
        k |= kBlank;
      else if (control && c != kEnd)
        k |= kStray;
      if (c == '"' || c == '\\' || c == '\n') k |= kStringStop;
      of[c + 1] = k;
    }
  }
};
constexpr CharClasses kClasses;

inline bool has_class(int c, unsigned char k) { return kClasses.of[c + 1] & k; }

// The class of a buffered byte.
inline bool byte_has_class(char c, unsigned char k) {
  return kClasses.of[static_cast<unsigned char>(c) + 1] & k;
}

// The first of the buffered bytes [p, end) that has class k, or end.
inline const char* find_class(const char* p, const char* end, unsigned char k) {
  while (p < end && !byte_has_class(*p, k)) ++p;
  return p;
}

// The number machine: the next state for each state and class of
// character (digit, ".", exponent letter, sign, other); a negative entry
// is a fault.
enum { kSignFault = -1, kPointFault = -2, kInvalidFault = -3 };
constexpr int kNumberMachine[4][5] = {
    {0, 1, 2, kSignFault, kInvalidFault},                     // integer part
    {1, kPointFault, 2, kSignFault, kInvalidFault},           // fraction
    {3, kPointFault, kInvalidFault, 3, kInvalidFault},        // after "e"
    {3, kPointFault, kInvalidFault, kSignFault, kInvalidFault},  // exponent
};

int number_step(int state, int c) {
  int column = 4;
  if (c >= '0' && c <= '9') column = 0;
  else if (c == '.') column = 1;
  else if (c == 'e' || c == 'E') column = 2;
  else if (c == '+' || c == '-') column = 3;
  return kNumberMachine[state][column];
}

uint8_t number_fault(int fault) {
  if (fault == kSignFault) return kFaultSign;
  if (fault == kPointFault) return kFaultPoint;
  return kFaultInvalid;
}

// Whether a decimal text that a float cannot hold is too large (rather
// than too small): the decimal exponent of its leading digit is not
// negative.
bool is_too_large(const char* p, const char* end) {
  if (p < end && *p == '-') ++p;
  long lead = -1;  // exponent of the leading nonzero digit so far
  bool seen = false, fraction = false;
  for (; p < end && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      fraction = true;
    } else if (seen) {
      if (!fraction) ++lead;
    } else if (*p != '0') {
      seen = true;
      if (!fraction) lead = 0;
    } else if (fraction) {
      --lead;
    }
  }
  long exponent = 0;
  bool negative = false;
  if (p < end) ++p;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  for (; p < end && *p >= '0' && *p <= '9'; ++p)
    if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
  return lead + (negative ? -exponent : exponent) >= 0;
}

// The value of a number text: decimal conversion up to the first character
// it cannot use; 0 when nothing converts; infinity or zero when the value is
// beyond a float's range.
float number_value(const char* text, int length) {
  const char* end = text + length;
  float value = 0;
  auto result = std::from_chars(text, end, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    const char* used = result.ptr;
    float magnitude = is_too_large(text, used) ? HUGE_VALF : 0.0f;
    return text[0] == '-' ? -magnitude : magnitude;
  }
  if (result.ec != std::errc()) return 0;
  return value;
}

// The value of a text of digits, after an optional "-", of at most
// kMaxPlainDigits digits; false for any other text. An integer of that many
// digits is exact as a 64-bit integer, and its conversion to float rounds
// exactly as the decimal conversion does.
constexpr int kMaxPlainDigits = 18;

bool plain_integer_value(const char* text, int length, float* value) {
  const char* p = text;
  const char* end = text + length;
  bool negative = p < end && *p == '-';
  if (negative) ++p;
  if (p == end || end - p > kMaxPlainDigits) return false;
  uint64_t n = 0;
  for (; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
    n = n * 10 + static_cast<uint64_t>(*p - '0');
  }
  float magnitude = static_cast<float>(n);
  *value = negative ? -magnitude : magnitude;
  return true;
}


inline bool is_letter(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

inline bool starts_number(int c) { return (c >= '0' && c <= '9') || c == '.'; }

// The first buffered byte in [p, end) that is a quote, a backslash or a
// newline, or end.
inline const char* find_string_stop(const char* p, const char* end) {
  return find_class(p, end, kStringStop);
}

// The state a run of digits leaves the number machine in.
inline int after_digits(int state) { return state >= 2 ? 3 : state; }

static_assert(kReportedLimit == 512);
constexpr const char* kFixedTexts[kFixedTextCount] = {
    "unknown", "stop", "(", ")", "~", "?", "$?", "&&", "&", "||", "|", "=>", "<-"};
constexpr const char* kFaultTexts[kFaultCount] = {
    "",
    "Maximum token length of 512 exceeded\n",
    "End of file encountered while reading string\n",
    "Extraneous sign found in number\n",
    "Extraneous decimal point found in number\n",
    "Invalid character found in number\n",
};

}  // namespace

const char* fixed_text(int code) {
  return code >= 0 && code < kFixedTextCount ? kFixedTexts[code] : kFixedTexts[kTextUnknown];
}

const char* fault_text(int code) {
  return code > 0 && code < kFaultCount ? kFaultTexts[code] : nullptr;
}

void Lexer::set_token(int kind, uint8_t fixed) {
  out_->kind = static_cast<int16_t>(kind);
  out_->interned = false;
  out_->fixed = fixed;
  out_->text = nullptr;
  out_->length = 0;
  out_->hash = 0;
  out_->number = 0;
}

// The buffer as the token's text, to be interned.
void Lexer::set_interned(int kind, float number) {
  text_[length_] = '\0';
  out_->kind = static_cast<int16_t>(kind);
  out_->interned = true;
  out_->text = text_;
  out_->length = static_cast<uint32_t>(length_);
  out_->hash = text_hash(text_, static_cast<size_t>(length_));
  out_->number = number;
}

void Lexer::fault(uint8_t code) {
  out_->fault = code;
  out_->fault_line = line_;
}

void Lexer::next_line() {
  if (line_ < INT32_MAX) ++line_;
}

inline size_t Lexer::room_left() const {
  return length_ < kMaxHeld ? static_cast<size_t>(kMaxHeld - length_) : 0;
}

// Reads and drops characters up to one of class ends, which is put back
// (or, when it is buffered, left unread).
void Lexer::discard_until(unsigned char ends) {
  for (;;) {
    const char* end = in_->unread_end();
    const char* p = find_class(in_->unread_begin(), end, ends);
    in_->skip_to(p);
    if (p < end) return;
    int c = in_->get();
    if (has_class(c, ends)) {
      in_->unget(c);
      return;
    }
  }
}

// Appends word characters to the buffer; quietly drops those beyond the
// limit. Returns false when some were dropped. The character that ends the
// word is put back (or left unread).
bool Lexer::collect_word() {
  for (;;) {
    // Word characters straight from the buffer, as many as the limit
    // allows.
    const char* p = in_->unread_begin();
    const char* end = in_->unread_end();
    const char* limit = end;
    size_t room = room_left();
    if (static_cast<size_t>(end - p) > room) limit = p + room;
    char* out = text_ + length_;
    while (p < limit && !byte_has_class(*p, kEndsWord)) *out++ = *p++;
    length_ = static_cast<int>(out - text_);
    in_->skip_to(p);
    if (p < end) {
      if (byte_has_class(*p, kEndsWord)) return true;
      // A word character beyond the limit: the rest is dropped.
      discard_until(kEndsWord);
      return false;
    }
    // The buffered bytes are used up (or one is pushed back): one byte
    // through get.
    int c = in_->get();
    if (has_class(c, kEndsWord)) {
      in_->unget(c);
      return true;
    }
    if (length_ >= kMaxHeld) {
      in_->unget(c);
      discard_until(kEndsWord);
      return false;
    }
    append(c);
  }
}

// A word after the prefix already in the buffer; kind tells what the word
// stands for (a WORD or a variable name).
void Lexer::read_word(int kind) {
  if (!collect_word()) {
    fault(kFaultTooLong);
    return set_error();
  }
  set_interned(kind, 0);
}

// Skips white space and comments; returns the first character of a token,
// which is read (not put back). A stray byte is passed over like white
// space.
int Lexer::skip_blanks() {
  for (;;) {
    // The buffered bytes first, as far as they hold whole blanks and
    // comments.
    const char* p = in_->unread_begin();
    const char* end = in_->unread_end();
    while (p < end) {
      char b = *p;
      if (b == '\n') {
        next_line();
        ++p;
      } else if (b == ';') {
        const char* q = p + 1;
        while (q < end && *q != '\n' && *q != '\r') ++q;
        if (q == end) break;  // the comment goes on past the buffered bytes
        if (*q == '\n') next_line();
        p = q + 1;
      } else if (byte_has_class(b, kBlank | kStray)) {
        ++p;
      } else {
        in_->skip_to(p + 1);
        return static_cast<unsigned char>(b);
      }
    }
    in_->skip_to(p);
    int c = in_->get();
    if (c == '\n') {
      next_line();
    } else if (c == ';') {
      do c = in_->get();
      while (c != '\n' && c != '\r' && c != kEnd);
      if (c == '\n') next_line();
    } else if (!has_class(c, kBlank | kStray)) {
      return c;
    }
  }
}

// The character after a backslash inside a string, or kEnd.
int Lexer::read_escaped() {
  int c = in_->get();
  if (c == '\n') next_line();
  return c;
}

// Passes over the rest of a string that is too long, honouring escapes.
void Lexer::discard_string() {
  for (;;) {
    in_->skip_to(find_string_stop(in_->unread_begin(), in_->unread_end()));
    int c = in_->get();
    if (c == kEnd || c == '"') return;
    if (c == '\n') next_line();
    if (c == '\\' && read_escaped() == kEnd) return;
  }
}

// A string after its opening quote. A backslash makes the character after
// it part of the string: an escaped quote does not close the string, and a
// quote after an escaped backslash does.
void Lexer::read_string() {
  length_ = 0;
  append('"');
  for (;;) {
    {
      // Plain string bytes straight from the buffer, up to the limit.
      const char* start = in_->unread_begin();
      const char* end = in_->unread_end();
      size_t room = room_left();
      if (static_cast<size_t>(end - start) > room) end = start + room;
      const char* p = find_string_stop(start, end);
      size_t n = static_cast<size_t>(p - start);
      std::memcpy(text_ + length_, start, n);
      length_ += static_cast<int>(n);
      in_->skip_to(p);
    }
    int c = in_->get();
    if (c == '"') {
      append(c);
      return set_interned(TK_STRING, 0);
    }
    if (c == kEnd) {
      fault(kFaultEndInString);
      return set_error();
    }
    if (length_ >= kMaxHeld) {
      fault(kFaultTooLong);
      in_->unget(c);
      discard_string();
      return set_error();
    }
    if (c == '\n') next_line();
    append(c);
    if (c == '\\') {
      int escaped = read_escaped();
      if (escaped == kEnd) {
        fault(kFaultEndInString);
        return set_error();
      }
      append(escaped);
    }
  }
}

// A number whose sign and first characters, if any, are in the buffer;
// state is the machine's state after them.
void Lexer::read_number(int state) {
  for (;;) {
    // Digits straight from the buffer, as far as the limit allows.
    const char* start = in_->unread_begin();
    const char* end = in_->unread_end();
    size_t room = room_left();
    if (static_cast<size_t>(end - start) > room) end = start + room;
    const char* p = start;
    while (p < end && *p >= '0' && *p <= '9') ++p;
    if (p != start) {
      size_t n = static_cast<size_t>(p - start);
      std::memcpy(text_ + length_, start, n);
      length_ += static_cast<int>(n);
      in_->skip_to(p);
      state = after_digits(state);
    }
    int c = in_->get();
    if (has_class(c, kEndsNumber)) {
      in_->unget(c);
      break;
    }
    if (length_ >= kMaxHeld) {
      in_->unget(c);
      discard_until(kEndsNumber);
      fault(kFaultTooLong);
      return set_error();
    }
    state = number_step(state, c);
    if (state < 0) {
      // The rest up to the word's end belongs to the faulty token.
      append(c);
      collect_word();
      fault(number_fault(state));
      return set_error();
    }
    append(c);
  }
  float value;
  if (!plain_integer_value(text_, length_, &value)) value = number_value(text_, length_);
  set_interned(TK_NUMBER, value);
}

// After a leading "-" or "+": a number if a digit or "." follows, else a
// word with the sign as prefix.
void Lexer::read_signed(int sign) {
  int c = in_->peek();
  length_ = 0;
  if (starts_number(c)) {
    if (sign == '-') append(sign);
    return read_number(0);
  }
  append(sign);
  read_word(TK_WORD);
}

// A word whose first character, already read, is first.
void Lexer::read_prefixed_word(int first) {
  length_ = 0;
  append(first);
  read_word(TK_WORD);
}

// "?" or "$?" followed by a letter is a variable, else a wildcard.
void Lexer::read_variable(int var_kind, int wildcard_kind, uint8_t wildcard_text) {
  int c = in_->peek();
  if (!is_letter(c)) return set_token(wildcard_kind, wildcard_text);
  length_ = 0;
  read_word(var_kind);
}

// A one- or two-character symbol: pair when the next character is second,
// else single (the next character is put back).
void Lexer::read_pair(int second, int pair_kind, uint8_t pair_text, int single_kind,
                      uint8_t single_text) {
  if (in_->peek() != second) return set_token(single_kind, single_text);
  in_->get();
  set_token(pair_kind, pair_text);
}

// A two-character symbol, or a word that starts with first.
void Lexer::read_pair_or_word(int first, int second, int pair_kind, uint8_t pair_text) {
  if (in_->peek() != second) return read_prefixed_word(first);
  in_->get();
  set_token(pair_kind, pair_text);
}

void Lexer::scan(InputStream* in, int32_t line, RawToken* out) {
  in_ = in;
  out_ = out;
  line_ = line;
  out->fault = kNoFault;
  out->fault_line = 0;
  set_token(0, kTextUnknown);
  int c = in == nullptr ? kEnd : skip_blanks();
  switch (c) {
    case kEnd:
      set_token(TK_END_OF_FILE, kTextStop);
      break;
    case '(':
      set_token(TK_LPAREN, kTextLeft);
      break;
    case ')':
      set_token(TK_RPAREN, kTextRight);
      break;
    case '~':
      set_token(TK_TILDE, kTextTilde);
      break;
    case '"':
      read_string();
      break;
    case '-':
    case '+':
      read_signed(c);
      break;
    case '?':
      read_variable(TK_SINGLE_VAR, TK_WILDCARD, kTextWildcard);
      break;
    case '$':
      if (in_->peek() != '?') {
        read_prefixed_word('$');
      } else {
        in_->get();
        read_variable(TK_MULTI_VAR, TK_MULTI_WILDCARD, kTextMultiWildcard);
      }
      break;
    case '&':
      read_pair('&', TK_WORD, kTextAndAnd, TK_AMP, kTextAmp);
      break;
    case '|':
      read_pair('|', TK_WORD, kTextOrOr, TK_BAR, kTextBar);
      break;
    case '=':
      read_pair_or_word('=', '>', TK_ARROW, kTextArrow);
      break;
    case '<':
      read_pair_or_word('<', '-', TK_BIND_ARROW, kTextBindArrow);
      break;
    default:
      length_ = 0;
      if (starts_number(c)) {
        append(c);
        read_number(number_step(0, c));
      } else {
        // No character that gets here ends a word: it is the word's first.
        append(c);
        read_word(TK_WORD);
      }
      break;
  }
  out->line = line_;
}
