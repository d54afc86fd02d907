#include "reader/scanner.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "driver/output.h"
#include "nolt.h"
#include "reader/input.h"
#include "store/records.h"
#include "store/symbol.h"

CurrentToken current_token;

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

// The text of the token being read: room for the longest string text.
char text_buffer[kMaxTokenText + 1];
int text_length = 0;

inline void append(int c) { text_buffer[text_length++] = static_cast<char>(c); }

// How many more characters the buffer may take before a token is too long:
// none once a string's backslash pair has gone past the limit.
inline size_t room_left() {
  return text_length < kMaxHeld ? static_cast<size_t>(kMaxHeld - text_length) : 0;
}

// The push-back slot.
struct PushedToken {
  bool filled = false;
  int16_t kind = 0;
  const char* text = "unknown";
  symbol* sym = nullptr;
  float number = 0;
};
PushedToken pushed;

// The symbols of texts that tokens carry without one (the fixed texts of
// punctuation and the like), by text address, so that interning them again
// and again costs no lookup. An entry is used only while its symbol's text
// equals the text; the run reset, which follows the symbol table's, empties
// them.
struct TextSymbol {
  const char* text = nullptr;
  symbol* sym = nullptr;
};
constexpr int kTextSymbols = 8;
TextSymbol text_symbols[kTextSymbols];
int next_text_symbol = 0;

// The pending list, read front to back.
token_node* pending_head = nullptr;
token_node* pending_tail = nullptr;

int set_token(int kind, const char* text, symbol* sym, float number) {
  current_token.kind = static_cast<int16_t>(kind);
  current_token.text = text;
  current_token.sym = sym;
  current_token.number = number;
  return kind;
}

// Interns the buffer as the current token's text.
int set_interned(int kind, float number) {
  text_buffer[text_length] = '\0';
  symbol* sym = add_symbol(text_buffer, static_cast<size_t>(text_length));
  return set_token(kind, sym->text, sym, number);
}

int set_error() { return set_interned(TK_ERROR, 0); }

void report_too_long() {
  char message[64];
  std::snprintf(message, sizeof message, "Maximum token length of %d exceeded\n",
                kReportedLimit);
  report_message(LEVEL_ERROR, message);
}

// Reads and drops characters up to one of class ends, which is put back
// (or, when it is buffered, left unread).
void discard_until(InputStream* in, unsigned char ends) {
  for (;;) {
    const char* end = in->unread_end();
    const char* p = find_class(in->unread_begin(), end, ends);
    in->skip_to(p);
    if (p < end) return;
    int c = in->get();
    if (has_class(c, ends)) {
      in->unget(c);
      return;
    }
  }
}

// Appends word characters to the buffer; quietly drops those beyond the
// limit. Returns false when some were dropped. The character that ends the
// word is put back (or left unread).
bool collect_word(InputStream* in) {
  for (;;) {
    // Word characters straight from the buffer, as many as the limit
    // allows.
    const char* p = in->unread_begin();
    const char* end = in->unread_end();
    const char* limit = end;
    size_t room = room_left();
    if (static_cast<size_t>(end - p) > room) limit = p + room;
    char* out = text_buffer + text_length;
    while (p < limit && !byte_has_class(*p, kEndsWord)) *out++ = *p++;
    text_length = static_cast<int>(out - text_buffer);
    in->skip_to(p);
    if (p < end) {
      if (byte_has_class(*p, kEndsWord)) return true;
      // A word character beyond the limit: the rest is dropped.
      discard_until(in, kEndsWord);
      return false;
    }
    // The buffered bytes are used up (or one is pushed back): one byte
    // through get.
    int c = in->get();
    if (has_class(c, kEndsWord)) {
      in->unget(c);
      return true;
    }
    if (text_length >= kMaxHeld) {
      in->unget(c);
      discard_until(in, kEndsWord);
      return false;
    }
    append(c);
  }
}

// A word after the prefix already in the buffer; kind tells what the word
// stands for (a WORD or a variable name).
int read_word(InputStream* in, int kind) {
  if (!collect_word(in)) {
    report_too_long();
    return set_error();
  }
  return set_interned(kind, 0);
}

// Skips white space and comments; returns the first character of a token,
// which is read (not put back). A stray byte is passed over like white
// space.
int skip_blanks(InputStream* in) {
  for (;;) {
    // The buffered bytes first, as far as they hold whole blanks and
    // comments.
    const char* p = in->unread_begin();
    const char* end = in->unread_end();
    while (p < end) {
      char b = *p;
      if (b == '\n') {
        ++run.line_number;
        ++p;
      } else if (b == ';') {
        const char* q = p + 1;
        while (q < end && *q != '\n' && *q != '\r') ++q;
        if (q == end) break;  // the comment goes on past the buffered bytes
        if (*q == '\n') ++run.line_number;
        p = q + 1;
      } else if (byte_has_class(b, kBlank | kStray)) {
        ++p;
      } else {
        in->skip_to(p + 1);
        return static_cast<unsigned char>(b);
      }
    }
    in->skip_to(p);
    int c = in->get();
    if (c == '\n') {
      ++run.line_number;
    } else if (c == ';') {
      do c = in->get();
      while (c != '\n' && c != '\r' && c != kEnd);
      if (c == '\n') ++run.line_number;
    } else if (!has_class(c, kBlank | kStray)) {
      return c;
    }
  }
}

// The character after a backslash inside a string, or kEnd.
int read_escaped(InputStream* in) {
  int c = in->get();
  if (c == '\n') ++run.line_number;
  return c;
}

// The first buffered byte in [p, end) that is a quote, a backslash or a
// newline, or end.
inline const char* find_string_stop(const char* p, const char* end) {
  return find_class(p, end, kStringStop);
}

// Passes over the rest of a string that is too long, honouring escapes.
void discard_string(InputStream* in) {
  for (;;) {
    in->skip_to(find_string_stop(in->unread_begin(), in->unread_end()));
    int c = in->get();
    if (c == kEnd || c == '"') return;
    if (c == '\n') ++run.line_number;
    if (c == '\\' && read_escaped(in) == kEnd) return;
  }
}

// A string after its opening quote. A backslash makes the character after
// it part of the string: an escaped quote does not close the string, and a
// quote after an escaped backslash does.
int read_string(InputStream* in) {
  text_length = 0;
  append('"');
  for (;;) {
    {
      // Plain string bytes straight from the buffer, up to the limit.
      const char* start = in->unread_begin();
      const char* end = in->unread_end();
      size_t room = room_left();
      if (static_cast<size_t>(end - start) > room) end = start + room;
      const char* p = find_string_stop(start, end);
      size_t n = static_cast<size_t>(p - start);
      std::memcpy(text_buffer + text_length, start, n);
      text_length += static_cast<int>(n);
      in->skip_to(p);
    }
    int c = in->get();
    if (c == '"') {
      append(c);
      return set_interned(TK_STRING, 0);
    }
    if (c == kEnd) {
      report_message(LEVEL_ERROR, "End of file encountered while reading string\n");
      return set_error();
    }
    if (text_length >= kMaxHeld) {
      report_too_long();
      in->unget(c);
      discard_string(in);
      return set_error();
    }
    if (c == '\n') ++run.line_number;
    append(c);
    if (c == '\\') {
      int escaped = read_escaped(in);
      if (escaped == kEnd) {
        report_message(LEVEL_ERROR, "End of file encountered while reading string\n");
        return set_error();
      }
      append(escaped);
    }
  }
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

const char* number_fault_message(int fault) {
  if (fault == kSignFault) return "Extraneous sign found in number\n";
  if (fault == kPointFault) return "Extraneous decimal point found in number\n";
  return "Invalid character found in number\n";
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

// The state a run of digits leaves the number machine in.
inline int after_digits(int state) { return state >= 2 ? 3 : state; }

// A number whose sign and first characters, if any, are in the buffer;
// state is the machine's state after them.
int read_number(InputStream* in, int state) {
  for (;;) {
    // Digits straight from the buffer, as far as the limit allows.
    const char* start = in->unread_begin();
    const char* end = in->unread_end();
    size_t room = room_left();
    if (static_cast<size_t>(end - start) > room) end = start + room;
    const char* p = start;
    while (p < end && *p >= '0' && *p <= '9') ++p;
    if (p != start) {
      size_t n = static_cast<size_t>(p - start);
      std::memcpy(text_buffer + text_length, start, n);
      text_length += static_cast<int>(n);
      in->skip_to(p);
      state = after_digits(state);
    }
    int c = in->get();
    if (has_class(c, kEndsNumber)) {
      in->unget(c);
      break;
    }
    if (text_length >= kMaxHeld) {
      in->unget(c);
      discard_until(in, kEndsNumber);
      report_too_long();
      return set_error();
    }
    state = number_step(state, c);
    if (state < 0) {
      // The rest up to the word's end belongs to the faulty token.
      append(c);
      collect_word(in);
      report_message(LEVEL_ERROR, number_fault_message(state));
      return set_error();
    }
    append(c);
  }
  float value;
  if (!plain_integer_value(text_buffer, text_length, &value))
    value = number_value(text_buffer, text_length);
  return set_interned(TK_NUMBER, value);
}

inline bool is_letter(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

inline bool starts_number(int c) { return (c >= '0' && c <= '9') || c == '.'; }

// After a leading "-" or "+": a number if a digit or "." follows, else a
// word with the sign as prefix.
int read_signed(InputStream* in, int sign) {
  int c = in->peek();
  text_length = 0;
  if (starts_number(c)) {
    if (sign == '-') append(sign);
    return read_number(in, 0);
  }
  append(sign);
  return read_word(in, TK_WORD);
}

// A word whose first character, already read, is first.
int read_prefixed_word(InputStream* in, int first) {
  text_length = 0;
  append(first);
  return read_word(in, TK_WORD);
}

// "?" or "$?" followed by a letter is a variable, else a wildcard.
int read_variable(InputStream* in, int var_kind, int wildcard_kind,
                  const char* wildcard_text) {
  int c = in->peek();
  if (!is_letter(c)) return set_token(wildcard_kind, wildcard_text, nullptr, 0);
  text_length = 0;
  return read_word(in, var_kind);
}

// A one- or two-character symbol: pair when the next character is second,
// else single (the next character is put back).
int read_pair(InputStream* in, int second, int pair_kind, const char* pair_text,
              int single_kind, const char* single_text) {
  if (in->peek() != second) return set_token(single_kind, single_text, nullptr, 0);
  in->get();
  return set_token(pair_kind, pair_text, nullptr, 0);
}

// A two-character symbol, or a word that starts with first.
int read_pair_or_word(InputStream* in, int first, int second, int pair_kind,
                      const char* pair_text) {
  if (in->peek() != second) return read_prefixed_word(in, first);
  in->get();
  return set_token(pair_kind, pair_text, nullptr, 0);
}

int scan(InputStream* in) {
  set_token(0, "unknown", nullptr, 0);
  if (in == nullptr) return set_token(TK_END_OF_FILE, "stop", nullptr, 0);
  int c = skip_blanks(in);
  switch (c) {
    case kEnd:
      return set_token(TK_END_OF_FILE, "stop", nullptr, 0);
    case '(':
      return set_token(TK_LPAREN, "(", nullptr, 0);
    case ')':
      return set_token(TK_RPAREN, ")", nullptr, 0);
    case '~':
      return set_token(TK_TILDE, "~", nullptr, 0);
    case '"':
      return read_string(in);
    case '-':
    case '+':
      return read_signed(in, c);
    case '?':
      return read_variable(in, TK_SINGLE_VAR, TK_WILDCARD, "?");
    case '$': {
      if (in->peek() != '?') return read_prefixed_word(in, '$');
      in->get();
      return read_variable(in, TK_MULTI_VAR, TK_MULTI_WILDCARD, "$?");
    }
    case '&':
      return read_pair(in, '&', TK_WORD, "&&", TK_AMP, "&");
    case '|':
      return read_pair(in, '|', TK_WORD, "||", TK_BAR, "|");
    case '=':
      return read_pair_or_word(in, '=', '>', TK_ARROW, "=>");
    case '<':
      return read_pair_or_word(in, '<', '-', TK_BIND_ARROW, "<-");
    default:
      text_length = 0;
      if (starts_number(c)) {
        append(c);
        return read_number(in, number_step(0, c));
      }
      // No character that gets here ends a word: it is the word's first.
      append(c);
      return read_word(in, TK_WORD);
  }
}

// Takes the first pending entry into the current token.
int take_pending() {
  token_node* node = pending_head;
  pending_head = node->next;
  if (pending_head == nullptr) pending_tail = nullptr;
  token* record = node->token;
  int kind = TK_END_OF_FILE;
  if (record != nullptr) {
    kind = set_token(record->kind, record->text ? record->text : "",
                     record->symbol, record->number);
    release_token(record);
  } else {
    set_token(kind, "stop", nullptr, 0);
  }
  release_token_node(node);
  return kind;
}

// A double as a float without leaving the float range undefined: too
// large values become infinities.
float to_float(double value) {
  if (std::isnan(value) || std::fabs(value) <= FLT_MAX) return static_cast<float>(value);
  // Halfway between FLT_MAX and the next power step rounds to infinity.
  const double overflow = std::ldexp(static_cast<double>((1 << 25) - 1), 103);
  float limit = std::fabs(value) >= overflow ? HUGE_VALF : FLT_MAX;
  return value < 0 ? -limit : limit;
}

// number_text_value converts plain integers of up to this many digits
// itself: they are exact as doubles.
constexpr int kMaxExactDigits = 15;

}  // namespace

int next_token(InputStream* input) {
  if (pushed.filled) {
    pushed.filled = false;
    return set_token(pushed.kind, pushed.text, pushed.sym, pushed.number);
  }
  if (pending_head != nullptr) return take_pending();
  return scan(input);
}

symbol* current_token_symbol() {
  symbol* sym = current_token.sym;
  // The push-back slot and pending tokens may pair a symbol with another
  // text, and a symbol's text may hold a NUL, which ends the text here.
  const char* text = current_token.text;
  if (sym != nullptr && sym->text == text && std::strlen(text) == sym->length)
    return sym;
  for (const TextSymbol& known : text_symbols)
    if (known.text == text && std::strcmp(known.sym->text, text) == 0)
      return known.sym;
  sym = add_symbol(text);
  text_symbols[next_text_symbol] = TextSymbol{text, sym};
  next_text_symbol = (next_text_symbol + 1) % kTextSymbols;
  return sym;
}

double number_text_value(const char* text) {
  const char* p = text;
  bool negative = *p == '-';
  if (negative || *p == '+') ++p;
  const char* digits = p;
  uint64_t n = 0;
  while (*p >= '0' && *p <= '9' && p - digits < kMaxExactDigits) {
    n = n * 10 + static_cast<uint64_t>(*p - '0');
    ++p;
  }
  if (*p != '\0' || p == digits) {
    // The menu shell sets the process locale, whose decimal point may not
    // be "."; rule files are read the same in every locale.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (c_locale == static_cast<locale_t>(0)) return std::strtod(text, nullptr);
    return strtod_l(text, nullptr, c_locale);
  }
  double magnitude = static_cast<double>(n);
  return negative ? -magnitude : magnitude;
}

void push_back_token(int kind, const char* text, double number) {
  pushed.filled = true;
  pushed.kind = static_cast<int16_t>(kind);
  pushed.text = text != nullptr ? text : "";
  pushed.sym = current_token.sym;
  pushed.number = to_float(number);
}

token* read_token_record(InputStream* input) {
  next_token(input);
  token* record = alloc_token();
  record->kind = current_token.kind;
  record->number = current_token.number;
  record->text = current_token.text;
  record->symbol = current_token.sym;
  record->display_text = current_token.text;
  return record;
}

void set_pending_tokens(token_node* list) {
  if (list == nullptr) return;
  token_node* tail = list;
  while (tail->next != nullptr) tail = tail->next;
  // Entries still pending follow the new ones.
  tail->next = pending_head;
  if (pending_head == nullptr) pending_tail = tail;
  pending_head = list;
}

void append_pending_token(token* record) {
  token_node* node = alloc_token_node();
  node->token = record;
  node->next = nullptr;
  if (pending_tail != nullptr)
    pending_tail->next = node;
  else
    pending_head = node;
  pending_tail = node;
}

void skip_to_closing_paren() {
  int depth = 1;
  while (depth > 0) {
    int kind = next_token(run.current_input);
    if (kind == TK_LPAREN) {
      ++depth;
    } else if (kind == TK_RPAREN) {
      --depth;
    } else if (kind == TK_END_OF_FILE) {
      return;
    }
  }
}

const char* token_kind_name(int kind) {
  switch (kind) {
    case TK_TILDE: return "~";
    case TK_AMP: return "&";
    case TK_BAR: return "|";
    case TK_COAMP: return "COAMP";
    case TK_ARROW: return "=>";
    case TK_BIND_ARROW: return "<-";
    case TK_MULTI_WILDCARD: return "$?";
    case TK_LPAREN: return "(";
    case TK_RPAREN: return ")";
    case TK_WILDCARD: return "?";
    case TK_SINGLE_VAR: return "?<var>";
    case TK_MULTI_VAR: return "$?<var>";
    case TK_OPERATOR: return "OPERATOR";
    case TK_KUNKNOWN: return "KUNKNOWN";
    case TK_FUNCTION_CALL: return "FUNCTION CALL";
    case TK_END_OF_FILE: return "END OF FILE";
    case TK_PATTERN: return "PATTERN";
    case TK_WORD: return "WORD";
    case TK_POINTER: return "POINTER";
    case TK_NUMBER: return "NUMBER";
    case TK_STRING: return "STRING";
    default: return "Unknown Token Type";
  }
}

void reset_scanner() {
  pushed = PushedToken();
  for (TextSymbol& known : text_symbols) known = TextSymbol();
  next_text_symbol = 0;
  token_node* list = pending_head;
  pending_head = pending_tail = nullptr;
  release_token_node_list(list);
  set_token(0, "unknown", nullptr, 0);
}
