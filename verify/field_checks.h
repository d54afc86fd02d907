// Checks of the literal values and field counts of patterns and facts
// against the relation definitions, with learning mode (-l) and the
// placeholder for relations used before their definition.
#ifndef NOLT_VERIFY_FIELD_CHECKS_H_
#define NOLT_VERIFY_FIELD_CHECKS_H_

#include <cstdint>

#include "store/records.h"

// The definition of relation (a symbol text), or nullptr after entering an
// empty placeholder for it (with one warning unless it is "initial-fact").
def_rel* require_def_rel(const char* relation);

// Checks one literal of kind TK_WORD, TK_STRING or TK_NUMBER (other kinds
// are ignored) at field position against the definition; learns it under -l.
void check_field_value(const char* relation, int kind, int32_t position,
                       const char* text);

// Checks the field count of one pattern or fact (relation name included,
// negative when open-ended through a multi-field element). rhs is 1 for a
// fact of an assert or modify action, 0 for a rule pattern or deffacts fact.
void check_field_count(const char* relation, int32_t count, int rhs);

#endif  // NOLT_VERIFY_FIELD_CHECKS_H_
