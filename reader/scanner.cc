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
#include "reader/lexer.h"
#include "reader/read_ahead.h"
#include "reader/recent_texts.h"
#include "reader/token_record.h"
#include "store/records.h"
#include "store/symbol.h"

CurrentToken current_token;

namespace {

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

// Whether two terminated texts are equal: the texts kept here are short
// (punctuation and the like), so byte by byte beats a call.
bool same_text(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return false;
    if (*a == '\0') return true;
  }
}

// The pending list, read front to back.
token_node* pending_head = nullptr;
token_node* pending_tail = nullptr;

// The current token's text while it is new to the run: interning the token
// made its symbol, and no record has been given the text since (see
// take_new_token_text). Never a text that holds a NUL.
const char* new_token_text = nullptr;

int set_token(int kind, const char* text, symbol* sym, float number) {
  new_token_text = nullptr;
  current_token.kind = static_cast<int16_t>(kind);
  current_token.text = text;
  current_token.sym = sym;
  current_token.number = number;
  return kind;
}

// Streams are split into tokens by the lexer, one token at a time; a large
// one by a second thread that reads ahead.
Lexer lexer;
ReadAhead read_ahead;
uint64_t read_ahead_bytes = kReadAheadBytes;
constexpr uint64_t kBytesPerName = 64;

// The size of the stream the read-ahead splits, and the symbols there were
// before it, for the symbol table's forecast.
uint64_t stream_bytes = 0;
size_t symbols_before_stream = 0;

// The symbols the stream will likely have brought by its end, from those it
// brought in the part read so far: a file of facts with distinct values
// brings many more than the reservation that sized the table for it.
size_t forecast_symbols() {
  uint64_t done = read_ahead.input_done();
  size_t count = symbol_count();
  if (done == 0 || done >= stream_bytes || count < symbols_before_stream) return 0;
  double share = static_cast<double>(stream_bytes) / static_cast<double>(done);
  double expected = static_cast<double>(symbols_before_stream) +
                    static_cast<double>(count - symbols_before_stream) * share;
  return expected < 1e15 ? static_cast<size_t>(expected) : 0;
}

// What the texts met lately and the fixed texts were read as
// (reader/recent_texts.h): the read-ahead's records name them by entry.
RecentSymbols recent_entries;

// Reports the fault a record carries, at the line where it was met.
void report_record_fault(const char* p) {
  run.line_number = token_record::load<int32_t>(p + 1);
  report_message(LEVEL_ERROR, fault_text(static_cast<unsigned char>(*p)));
}

// take_record for a record with more than its first four bytes: a text to
// intern, a number, a fault or a long step in lines.
__attribute__((noinline)) int take_full_record(const char* record, int32_t& line,
                                               ReadAhead* ahead) {
  namespace tr = token_record;
  int kind = tr::kind(record);
  unsigned flags = tr::flags(record);
  uint16_t entry = tr::entry(record);
  const char* p = record + tr::kHeader;
  uint32_t hash = 0;
  uint16_t length = 0;
  const char* text = nullptr;
  if (flags & tr::kText) {
    if (ahead != nullptr) ahead->fetch_next_text();
    hash = tr::load<uint32_t>(p);
    length = tr::load<uint16_t>(p + 4);
    text = p + 6;
    p = text + (length & ~tr::kHoldsNul);
  }
  const RecentSymbols::Entry& known = recent_entries.at(entry);
  float number = flags & tr::kText ? 0 : known.number;
  if (flags & tr::kNumber) {
    number = tr::load<float>(p);
    p += 4;
  }
  if (flags & tr::kFault) {
    report_record_fault(p);
    p += 5;
  }
  line = flags & tr::kLine ? tr::load<int32_t>(p) : line + tr::line_step(record);
  run.line_number = line;
  if (!(flags & tr::kText)) {
    set_token(kind, known.text, known.sym, number);
    note_own_text(known.text, known.sym);
    return kind;
  }
  bool created = false;
  symbol* sym = add_symbol_hashed(text, length & ~tr::kHoldsNul, hash, &created);
  set_token(kind, sym->text, sym, number);
  if (!(length & tr::kHoldsNul)) {
    if (entry != recent_texts::kNoSlot) recent_entries.put(entry, sym, sym->text, number);
    // Readers that ask for the symbol of the token's text find it at once.
    note_own_symbol(sym);
    if (created) new_token_text = sym->text;
  }
  return kind;
}

// take_record for a record of four bytes, the most common: a recent or
// fixed text, read without a branch on which.
inline __attribute__((always_inline)) int take_short_record(const char* record, int32_t& line) {
  namespace tr = token_record;
  const RecentSymbols::Entry& known = recent_entries.at(tr::entry(record));
  line += tr::line_step(record);
  run.line_number = line;
  int kind = tr::kind(record);
  set_token(kind, known.text, known.sym, known.number);
  note_own_text(known.text, known.sym);
  return kind;
}

// Hands the token of a record on as the current one: its fault is reported
// at the line where it was met, its text interned. line is the line after
// the token before, and becomes the line after this one.
inline int take_record(const char* record, int32_t& line) {
  if (token_record::flags(record) != 0) return take_full_record(record, line, nullptr);
  return take_short_record(record, line);
}

// The next record of the read-ahead, handed on, when it is not four bytes
// in the current chunk; records with a text let it fetch for the texts to
// come.
__attribute__((noinline)) int take_ahead() {
  const char* record = read_ahead.peek();
  if (token_record::flags(record) == 0) {
    read_ahead.skip(token_record::kHeader);
    return take_short_record(record, read_ahead.line());
  }
  read_ahead.skip(token_record::size(record));
  return take_full_record(record, read_ahead.line(), &read_ahead);
}

// The stream's next token, split off by the lexer here.
__attribute__((noinline)) int lex_token(InputStream* input) {
  RawToken token;
  int32_t line = run.line_number;
  lexer.scan(input, line, &token);
  char record[token_record::kMaxSize];
  token_record::encode(token, line, record);
  return take_record(record, line);
}

int take_pending();

// The push-back slot, else the first pending entry, as the current token.
__attribute__((noinline)) int take_queued() {
  if (pushed.filled) {
    pushed.filled = false;
    return set_token(pushed.kind, pushed.text, pushed.sym, pushed.number);
  }
  return take_pending();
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
  if (pushed.filled || pending_head != nullptr) [[unlikely]]
    return take_queued();
  if (input != read_ahead.input() || !read_ahead.active()) [[unlikely]]
    return lex_token(input);
  // The common token, which this path takes without a call: four bytes in
  // the read-ahead's current chunk.
  const char* record = read_ahead.here();
  if (record == nullptr || token_record::flags(record) != 0) [[unlikely]]
    return take_ahead();
  read_ahead.skip(token_record::kHeader);
  return take_short_record(record, read_ahead.line());
}

void start_stream(InputStream* input, uint64_t size) {
  read_ahead.stop();
  set_symbol_forecast(nullptr);
  if (input != nullptr && size >= read_ahead_bytes) {
    recent_entries.clear();
    read_ahead.start(input, run.line_number);
    // A large file brings many names: about one per kBytesPerName bytes
    // in generated rule bases, where the table would otherwise grow most.
    // The lexer's thread, which never touches the table, splits the first
    // tokens meanwhile.
    reserve_symbols(symbol_count() + size / kBytesPerName);
    stream_bytes = size;
    symbols_before_stream = symbol_count();
    set_symbol_forecast(&forecast_symbols);
  }
}

void end_stream(InputStream* input) {
  if (read_ahead.input() != input) return;
  read_ahead.stop();
  set_symbol_forecast(nullptr);
}

void set_read_ahead_bytes(uint64_t bytes) { read_ahead_bytes = bytes; }

bool take_new_token_text(const char* text) {
  if (text == nullptr || text != new_token_text) return false;
  new_token_text = nullptr;
  return true;
}

symbol* current_token_symbol() {
  symbol* sym = current_token.sym;
  // The push-back slot and pending tokens may pair a symbol with another
  // text, and a symbol's text may hold a NUL, which ends the text here.
  const char* text = current_token.text;
  if (sym != nullptr && sym->text == text &&
      (own_symbol(text) == sym || std::strlen(text) == sym->length))
    return sym;
  for (const TextSymbol& known : text_symbols)
    if (known.text == text && same_text(known.sym->text, text)) return known.sym;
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
  read_ahead.stop();
  set_symbol_forecast(nullptr);
  pushed = PushedToken();
  for (TextSymbol& known : text_symbols) known = TextSymbol();
  next_text_symbol = 0;
  token_node* list = pending_head;
  pending_head = pending_tail = nullptr;
  release_token_node_list(list);
  set_token(0, "unknown", nullptr, 0);
}
