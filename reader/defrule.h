// The defrule reader: the rule header, its salience declaration and the
// conditional elements of the left-hand side. The right-hand side is read
// by the action reader (reader/actions.h).
#ifndef NOLT_READER_DEFRULE_H_
#define NOLT_READER_DEFRULE_H_

#include <cstdint>

#include "store/records.h"
#include "store/tree.h"

// The rule being read and the relation entered last; they stay set until
// the next enter_rule or enter_relation.
extern rule* current_rule;
extern rel* current_relation;

// The deepest nesting of "and" / "or" groups the LHS reader follows; a
// deeper group is reported and skipped whole.
constexpr int kMaxElementDepth = 64;

// Reads a defrule after "(defrule". Returns 0, -1 (no name, construct
// skipped) or RESYNC (rule abandoned).
int16_t parse_defrule();

// Find-or-insert by name; a repeated name is reported and reused. The
// record becomes current_rule.
rule* enter_rule(NameTree<rule>& tree, const char* name);

// Find-or-insert in the relation tree; the record becomes current_relation.
rel* enter_relation(const char* name);

// Reads the LHS from the token of the given kind in hand through "=>".
// Returns 0 or RESYNC.
int16_t parse_lhs(rule* r, int kind);

// Reads one conditional element whose "(" has been read, through its ")".
// bound: the element follows "?f <-"; not_ordinal: 0 outside a not.
int16_t parse_conditional_element(rule* r, int bound, int32_t not_ordinal);

// Extends list by the relation alternatives after "&" or "|" (newest
// first); the token that ends them is pushed back.
mult_rel* read_relation_alternatives(mult_rel* list, rule* r,
                                     int32_t not_ordinal);

// Records the pattern for every name of list. Returns 0, or -1 after the
// template-name error.
int16_t record_pattern(rule* r, mult_rel* list, int bound,
                       int32_t not_ordinal);

#endif  // NOLT_READER_DEFRULE_H_
