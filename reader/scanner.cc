#include "reader/scanner.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>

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
      of[c + 1] = k;
    }
  }
};
constexpr CharClasses kClasses;

inline bool has_class(int c, unsigned char k) { return kClasses.of[c + 1] & k; }

// The text of the token being read: room for the longest string text.
char text_buffer[kMaxTokenText + 1];
int text_length = 0;

inline void append(int c) { text_buffer[text_length++] = static_cast<char>(c); }

// The push-back slot.
struct PushedToken {
  bool filled = false;
  int16_t kind = 0;
  const char* text = "unknown";
  symbol* sym = nullptr;
  float number = 0;
};
PushedToken pushed;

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

// Reads and drops characters up to one of class ends, which is put back.
void discard_until(InputStream* in, unsigned char ends) {
  int c;
  do c = in->get();
  while (!has_class(c, ends));
  in->unget(c);
}

// Appends word characters to the buffer; quietly drops those beyond the
// limit. Returns false when some were dropped.
bool collect_word(InputStream* in) {
  int c = in->get();
  while (!has_class(c, kEndsWord)) {
    if (text_length >= kMaxHeld) {
      in->unget(c);
      discard_until(in, kEndsWord);
      return false;
    }
    append(c);
    c = in->get();
  }
  in->unget(c);
  return true;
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

// Skips white space and comments; returns the first character of a token.
// A stray byte is passed over like white space.
int skip_blanks(InputStream* in) {
  for (;;) {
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

// Passes over the rest of a string that is too long, honouring escapes.
void discard_string(InputStream* in) {
  for (;;) {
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

// A number whose sign, if any, is in the buffer.
int read_number(InputStream* in) {
  int state = 0;
  int c = in->get();
  while (!has_class(c, kEndsNumber)) {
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
    c = in->get();
  }
  in->unget(c);
  return set_interned(TK_NUMBER, number_value(text_buffer, text_length));
}

inline bool is_letter(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

inline bool starts_number(int c) { return (c >= '0' && c <= '9') || c == '.'; }

// After a leading "-" or "+": a number if a digit or "." follows, else a
// word with the sign as prefix.
int read_signed(InputStream* in, int sign) {
  int c = in->get();
  in->unget(c);
  text_length = 0;
  if (starts_number(c)) {
    if (sign == '-') append(sign);
    return read_number(in);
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
  int c = in->get();
  in->unget(c);
  if (!is_letter(c)) return set_token(wildcard_kind, wildcard_text, nullptr, 0);
  text_length = 0;
  return read_word(in, var_kind);
}

// A one- or two-character symbol: pair when the next character is second,
// else single (the next character is put back).
int read_pair(InputStream* in, int second, int pair_kind, const char* pair_text,
              int single_kind, const char* single_text) {
  int c = in->get();
  if (c == second) return set_token(pair_kind, pair_text, nullptr, 0);
  in->unget(c);
  return set_token(single_kind, single_text, nullptr, 0);
}

// A two-character symbol, or a word that starts with first.
int read_pair_or_word(InputStream* in, int first, int second, int pair_kind,
                      const char* pair_text) {
  int c = in->get();
  if (c == second) return set_token(pair_kind, pair_text, nullptr, 0);
  in->unget(c);
  return read_prefixed_word(in, first);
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
      int next = in->get();
      if (next == '?') return read_variable(in, TK_MULTI_VAR, TK_MULTI_WILDCARD, "$?");
      in->unget(next);
      return read_prefixed_word(in, '$');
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
      in->unget(c);
      text_length = 0;
      if (starts_number(c)) return read_number(in);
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

}  // namespace

int next_token(InputStream* input) {
  if (pushed.filled) {
    pushed.filled = false;
    return set_token(pushed.kind, pushed.text, pushed.sym, pushed.number);
  }
  if (pending_head != nullptr) return take_pending();
  return scan(input);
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
  token_node* list = pending_head;
  pending_head = pending_tail = nullptr;
  release_token_node_list(list);
  set_token(0, "unknown", nullptr, 0);
}
