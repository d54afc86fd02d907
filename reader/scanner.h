// The token scanner: turns rule-file text into tokens for the driver and
// every construct reader.
#ifndef NOLT_READER_SCANNER_H_
#define NOLT_READER_SCANNER_H_

#include <cstdint>

class InputStream;
struct symbol;
struct token;
struct token_node;

// Token kinds.
constexpr int16_t TK_ERROR = -1;
constexpr int16_t TK_TILDE = 1;
constexpr int16_t TK_AMP = 2;
constexpr int16_t TK_BAR = 3;
constexpr int16_t TK_COAMP = 4;
constexpr int16_t TK_ARROW = 5;
constexpr int16_t TK_BIND_ARROW = 6;
constexpr int16_t TK_MULTI_WILDCARD = 7;
constexpr int16_t TK_LPAREN = 8;
constexpr int16_t TK_RPAREN = 9;
constexpr int16_t TK_WILDCARD = 10;
constexpr int16_t TK_SINGLE_VAR = 14;
constexpr int16_t TK_MULTI_VAR = 15;
constexpr int16_t TK_OPERATOR = 16;
constexpr int16_t TK_KUNKNOWN = 17;
constexpr int16_t TK_FUNCTION_CALL = 18;
constexpr int16_t TK_END_OF_FILE = 19;
constexpr int16_t TK_PATTERN = 20;
constexpr int16_t TK_WORD = 21;
constexpr int16_t TK_POINTER = 22;
constexpr int16_t TK_NUMBER = 23;
constexpr int16_t TK_STRING = 24;

// The longest token text: 511 string characters plus a backslash-quote
// pair's second character and the closing quote.
constexpr int kMaxTokenText = 513;

// The current token, filled by every next_token.
struct CurrentToken {
  int16_t kind = 0;
  const char* text = "unknown";
  symbol* sym = nullptr;
  float number = 0;
};
extern CurrentToken current_token;

// Reads the next token: from the push-back slot, else the pending list,
// else the stream. Returns its kind (TK_ERROR after a lexical error).
int next_token(InputStream* input);

// A stream read to its end goes between start_stream, before its first
// token, and end_stream, after its last; size is its length in bytes, if
// known (else 0). A stream of at least set_read_ahead_bytes bytes
// (kReadAheadBytes unless set) is split into tokens on a second thread;
// the tokens, messages and line numbers are the same either way.
void start_stream(InputStream* input, uint64_t size);
void end_stream(InputStream* input);
void set_read_ahead_bytes(uint64_t bytes);

// The current token's text as a symbol: add_symbol(current_token.text),
// taken from current_token.sym without a lookup when that is the symbol of
// exactly this text.
symbol* current_token_symbol();

// True once for text while it is the current token's own text and reading
// that token created its symbol: no record of the run holds those bytes yet,
// so a value list need not look for them; later calls are false. Code that
// puts the current token's text into a value-list record by hand calls it
// first, which keeps that claim true.
bool take_new_token_text(const char* text);

// std::strtod(text, nullptr) in the C locale, whatever locale the process
// runs in, for a terminated text; a plain integer (an optional sign and up
// to 15 digits) is converted without it, to the same value.
double number_text_value(const char* text);

// Fills the push-back slot (with the current token's symbol). The text is
// kept, not copied: pass a symbol's text or a fixed text.
void push_back_token(int kind, const char* text, double number);

// next_token, returned as a new token record.
token* read_token_record(InputStream* input);

// The pending list of synthesised tokens.
void set_pending_tokens(token_node* list);
void append_pending_token(token* record);

// Skips tokens from run.current_input until the group open at depth 1 is
// closed, or to the end of input.
void skip_to_closing_paren();

// Display name of a token kind.
const char* token_kind_name(int kind);

// Empties the push-back slot, releases the pending list and forgets the
// current token and the symbols current_token_symbol keeps for fixed texts
// (part of the run reset, after the symbol table is emptied).
void reset_scanner();

#endif  // NOLT_READER_SCANNER_H_
