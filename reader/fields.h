// The field and expression scanners: the fields of a pattern or fact, and
// parenthesised expressions (tests, conditions, arguments, the rest of a
// pattern without relation), with the literal values they record, the
// variables they hand to the variable analysis and the external calls in
// them.
#ifndef NOLT_READER_FIELDS_H_
#define NOLT_READER_FIELDS_H_

#include <cstdint>

#include "store/records.h"

struct symbol;

// Scanner modes. Pattern mode: an LHS pattern (variables are pattern-side
// occurrences, wildcards allowed). Fact mode: an asserted, modified or
// deffacts fact (variables are uses, wildcards are errors). Action mode: an
// expression on the action side (variables are uses, wildcards are errors).
constexpr int kPatternMode = 1;
constexpr int kFactMode = 2;
constexpr int kActionMode = 3;

// Where a scanner takes its tokens from: the token stream of
// run.current_input (with its push-back slot and pending tokens), or a
// buffered pattern, a list of field entries (text interned, kind) replayed
// from a cursor. A scanner called from another scanner (or from the call
// reader) reads on from the same source; the cursor is the position reached.
struct TokenSource {
  bool buffered = false;
  field* cursor = nullptr;  // buffered: the next entry to replay
  // A buffered pattern scanned again for a further relation alternative:
  // its variables and external calls were noted in the first scan, so the
  // scanners record only literal values (and check them) this time.
  bool repeat = false;
  // buffered: the symbols of the entries from the cursor on (each the
  // symbol of its entry's text), known_symbols of them; entries past them
  // have their texts interned as they are replayed.
  symbol* const* symbols = nullptr;
  int32_t known_symbols = 0;
};

TokenSource stream_source();
TokenSource buffered_source(field* list, bool repeat = false);

// Reads the next token of source into current_token and returns its kind.
// A buffered entry becomes the current token with its text and kind (a
// NUMBER's value parsed again from its text); an exhausted buffer gives
// TK_END_OF_FILE.
int source_next_token(TokenSource& source);

// Reads the fields of a pattern or fact of relation up to and including its
// ")" and returns the last position reached (the relation name is 1),
// negated when a multi-field element was seen; 0 after "Unexpected Left
// Parentheses! Punting from rule.". mode is kPatternMode or kFactMode;
// slot_variables and template_flag come from a template pattern.
int32_t scan_fields(rel* relation, TokenSource& source, int mode,
                    int32_t not_ordinal, field* slot_variables,
                    int template_flag);

// Reads an expression through the ")" of the level open when it is called
// (depth 1). mode is kPatternMode or kActionMode; check_all asks for the
// "Pattern contains all variables!" warning. With examine_current the token
// in hand is examined first, as if the expression had just read it (used
// where a caller has read the first token of the expression already).
void scan_expression(TokenSource& source, int mode, int32_t not_ordinal,
                     int check_all, int examine_current = 0);

// Records a literal under its relation and position, then (verifying)
// checks it against the field's definition.
void record_field_value(int kind, const char* text, int32_t position,
                        rel* relation);

// Verifying only: reports when the external function's declared return
// types do not fit the field's definition.
void check_return_type(const char* relation, const char* function,
                       int32_t position);

// knowledge_base.relation_tree.find(name). Relations found under their own
// name texts are remembered by name pointer (until the run reset), so the
// patterns and facts of the same relations cost no lookup.
rel* find_relation(const char* name);

// Forgets the index kept beside the relations' field_values lists and the
// relations find_relation remembers; part of the run reset.
void reset_fields_reader();

#endif  // NOLT_READER_FIELDS_H_
