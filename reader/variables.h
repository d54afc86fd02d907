// The variable analysis of one rule: the fact-variable, value-variable and
// not-variable lists of knowledge_base, every occurrence of a variable while
// the rule is read, retractions of fact variables, and the end-of-rule and
// negation reports.
#ifndef NOLT_READER_VARIABLES_H_
#define NOLT_READER_VARIABLES_H_

#include <cstdint>

#include "store/records.h"

// What a variable occurrence stands in: no checked place, a relation field
// (position from 2) or an external function argument (position from 1).
constexpr int kNoField = 0;
constexpr int kRelationField = 1;
constexpr int kArgumentField = 2;

// Empties the fact-variable and value-variable lists (and their lookup
// index). Called at the start of every defrule and deffacts, so a construct
// abandoned half way leaves nothing behind for the next.
void reset_rule_variables();

// Forgets the lookup indexes of those lists, which the run reset releases;
// part of the run reset.
void reset_variables_reader();

// Empties the not-variable list, releasing its entries.
void empty_not_variables();

// Reads "<-" and the pattern's "(" after the variable name; returns -1 (no
// message, both tokens consumed) when either is missing, else 0. The
// variable accepted for the pattern (nullptr when none) goes to *accepted;
// the pattern's relation is then stored on it by the pattern recorder.
int register_fact_variable(const char* name, int inside_or, var** accepted);

// A pattern-side occurrence of the variable that is the current token.
// relation or function name the place (field_kind), position is its field
// or argument position, 0 when no per-field check applies. counted: the
// occurrence counts as a use; negated: it follows "~".
void note_pattern_variable(rel* relation, ex* function, int kind,
                           int32_t position, int counted, int32_t not_ordinal,
                           int field_kind, int negated);

// An action-side use of the variable that is the current token: in a field
// of relation (the fact being asserted) or an argument of function.
void note_action_variable(int kind, int32_t position, int32_t not_ordinal,
                          int field_kind, ex* function, rel* relation);

// A negated occurrence of a bound variable in a relation field (verifying).
void note_negated_use(rel* relation, const char* name, int32_t position);
void link_to_not_variable_list(rel* relation, const char* name,
                               int32_t position);

// After the LHS: the may-not-fire warnings of negated single values.
void check_negated_variables(rule* r);
// 1 when b can hold only the one value that the negated field a allows.
int single_value_match(const def_fld* a, const def_fld* b);

// A retract (modify 0) or modify (1) of the fact variable name.
void note_retraction(const char* name, rule* r, int modify);
// The class of a further retraction of v (see note_retraction).
int retraction_conflict(const var* v);
void mark_retracted(var* v);

// After the RHS: the not-retracted and not-used warnings; empties both
// lists.
void finish_rule_variables();

// The fact variable or value variable of that name, or nullptr.
var* find_fact_variable(const char* name);
var* find_value_variable(const char* name);

#endif  // NOLT_READER_VARIABLES_H_
