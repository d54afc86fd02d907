// The action reader: the right-hand side of a rule, the fact lists of
// assert and modify, the if / while block stack, and the external function
// calls that occur anywhere in a rule.
#ifndef NOLT_READER_ACTIONS_H_
#define NOLT_READER_ACTIONS_H_

#include <cstdint>

#include "reader/fields.h"
#include "store/records.h"

// Kinds of block stack elements.
constexpr int16_t BLOCK_IF = 1;
constexpr int16_t BLOCK_ELSE = 2;
constexpr int16_t BLOCK_WHILE = 3;

// Contexts of check_fact_head.
constexpr int kDeffactsContext = 0;
constexpr int kAssertContext = 1;

// Sides of a recorded external call.
constexpr int kLhsSide = 0;
constexpr int kRhsSide = 1;

// How deep if / while blocks and nested external calls may go; deeper ones
// are reported and passed over whole, so nesting never exhausts the stack.
constexpr int kMaxBlockDepth = 64;
constexpr int kMaxCallDepth = 64;

// Reads actions up to the ")" that closes the enclosing level (the rule,
// or an if or while body). Returns 0, or RESYNC at the end of input.
int16_t parse_actions(rule* r);

// Reads the facts of an assert (or the one rewritten fact of a modify)
// through the assert's ")". Returns 0 or -1.
int16_t parse_fact_list(rule* r, int modify);

// Reads a fact's first element. Returns 0 when it is a WORD, STRING or
// NUMBER (then the current token); otherwise reports, passes the fact over
// and returns -1.
int16_t check_fact_head(int context);

int16_t parse_retract(rule* r, int modify);
int16_t parse_modify(rule* r);
int16_t parse_if(rule* r);
int16_t parse_while(rule* r);
int16_t parse_bind(rule* r);

// 1 while a rule's right-hand side is being read.
int reading_rhs();

// After an error caused by a token of kind offending, skips the rest of the
// group being read: nothing when that token was the group's own ")", one
// level more when it was a "(" that opened a nested group.
void skip_rest_of_group(int offending);

// Records a call of the external function name, whose "(" and name have
// been read, and reads its arguments from source through its ")".
void record_external_call(const char* name, TokenSource& source, int side);

// Reads the arguments of a call of function through its ")"; returns the
// number of arguments.
int32_t scan_call_arguments(TokenSource& source, ex* function, int side);

// Records one literal argument value at position (from 1).
void record_argument_value(int kind, const char* text, int32_t position,
                           ex* function);

// Find-or-insert in the external tree; the record becomes current_external.
ex* enter_external(const char* name);
extern ex* current_external;

// The block stack of the if and while blocks open in the RHS.
void open_block(int16_t kind);
void close_block();
void reset_blocks();

// Forgets the index kept beside the functions' arg_values lists; part of
// the run reset.
void reset_actions_reader();
int in_if_branch();
int in_while();
int32_t block_depth(int16_t kind);
int block_is_enclosing(int32_t block_number);
// 1 when the if numbered block_number is open in its else part (its else
// element is on the stack). A retraction there and one in that if's
// then-part exclude each other, also from an if nested in the else part.
int in_else_part(int32_t block_number);

// The innermost open block; all fields are 0 when no block is open.
struct BlockPosition {
  int32_t id;
  int16_t kind;
  int32_t else_start;
};
BlockPosition innermost_block();

#endif  // NOLT_READER_ACTIONS_H_
