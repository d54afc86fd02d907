// The deftemplate reader and the rewriting of template patterns and facts
// into the positional fields of ordinary ones.
//
// A deftemplate is read into a def_tmp with its slots, each slot gets a field
// position, and the slot attributes are replayed as a defrelation (one field
// group per slot) through the defrelation parser in template mode, so the
// template's field definitions live in a def_rel like any relation's.
#ifndef NOLT_READER_DEFTEMPLATE_H_
#define NOLT_READER_DEFTEMPLATE_H_

#include <cstdint>

struct def_tmp;
struct def_slot;
struct field;

// Reads a deftemplate after "(" and the keyword. Returns -1 when the name
// was missing (construct skipped), RESYNC after the errors that abandon the
// construct, else the result of the defrelation parser over the replay.
int16_t parse_deftemplate();

// Find-or-insert in the template-definition tree of the knowledge base.
def_tmp* enter_template(const char* name);
// The template of that name, or nullptr.
def_tmp* find_template(const char* name);
// Number of records in the template-definition tree.
int32_t count_templates();

// The slot of that name, or nullptr.
def_slot* find_slot(const def_tmp* tmpl, const char* name);
// The slot covering a field position (position <= p < position +
// max_elements), or nullptr.
def_slot* slot_at_position(const def_tmp* tmpl, int32_t position);
// Appends a new slot (position 0 until assigned) and returns it.
def_slot* add_slot(def_tmp* tmpl, const char* name);
// Numbers the single-field slots from 2 in definition order, then the
// multi-field slot; sets field_count (1 without slots).
void assign_slot_positions(def_tmp* tmpl);

// Rewrites the slot specifications that follow a template name (already
// consumed) into positional fields and a closing ")" left as pending tokens.
// mode is the field scanner's pattern mode or fact mode. In pattern mode the
// variables met in slot values are counted in *slot_variables (a field list
// whose kind is the occurrence count, owned by the caller); slot_variables
// may be nullptr when the caller collects none.
void templ_pattern_to_rel_pattern(const char* name, int mode,
                                  field** slot_variables);

#endif  // NOLT_READER_DEFTEMPLATE_H_
