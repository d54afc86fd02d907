// The defrelation reader: records a relation definition (a def_rel with one
// def_fld per field clause) in knowledge_base.relation_definitions. The same
// reader, in template mode, turns a replayed deftemplate into a definition,
// and its type / allowed-values / range sub-parsers also read the argument
// definitions of defexternal.
#ifndef NOLT_VERIFY_DEFRELATION_H_
#define NOLT_VERIFY_DEFRELATION_H_

#include <cstdint>

#include "store/records.h"
#include "store/tree.h"

// Reads a defrelation after "(" and the keyword, from run.current_input.
// Returns 0 (read through its ")"), -1 (rest skipped after an error) or
// RESYNC (abandoned inside the construct).
int16_t parse_defrelation();

// Template mode: the deftemplate reader sets its replay list as pending
// tokens and calls this, which reads it with parse_defrelation while
// template mode is on (origin 2, the template-silent messages suppressed).
int16_t parse_template_definition();

// Template mode by hand, for callers that drive parse_defrelation
// themselves; is_template_mode tells whether it is on.
void set_template_mode(int on);
int is_template_mode();

// Finds or inserts the definition named name (a symbol text). An existing
// one is reset to the default counts with a warning; either way it becomes
// the current relation definition.
def_rel* enter_def_rel(NameTree<def_rel>& tree, const char* name);
def_rel* find_def_rel(const NameTree<def_rel>& tree, const char* name);

// find_def_rel on knowledge_base.relation_definitions. Definitions found
// under their own name texts are remembered by name pointer (until the run
// reset), so the fields of the same relations cost no lookup.
def_rel* find_relation_definition(const char* name);

// The record last entered by enter_def_rel (nullptr before the first).
def_rel* current_def_rel();
// Forgets the current definition, the field indexes and the definitions
// find_relation_definition remembers; part of the run reset.
void reset_defrelation_reader();

// The first definition with that position in the list, or nullptr.
def_fld* find_def_fld(int32_t position, def_fld* list);

// find_def_fld on relation's fields, through an index once the list is long
// (so a fact of many fields against many definitions stays linear). The
// answers for the small positions of the relation asked about last are
// remembered while its list keeps its head, so the facts of one relation
// cost no walk per field.
def_fld* find_field_of(def_rel* relation, int32_t position);

// Reads one field clause after its "field" keyword. Returns 0, -1 or RESYNC.
int16_t parse_field_definition(def_rel* relation);

// Makes a field (or argument) definition read again for its position start
// afresh: releases its allowed lists and allows every type, with no range.
void clear_field_definition(def_fld* field);

// Sub-parsers of one attribute group, called after its keyword; each reads
// through the group's closing parenthesis. Outside template mode every
// message is given (as for defexternal arguments).
void parse_type_list(def_fld* field);
void parse_allowed_words(def_fld* field);
void parse_allowed_strings(def_fld* field);
void parse_allowed_numbers(def_fld* field);
void parse_range(def_fld* field);

// A number token's value as a position or count: truncated toward zero and
// clamped to the 32-bit range (NaN gives 0).
int32_t truncate_to_int(float value);

// A value rounded to a 32-bit float; beyond the float range it becomes
// plus or minus infinity.
float round_to_float(double value);

#endif  // NOLT_VERIFY_DEFRELATION_H_
