// The trace file reader: reads a record of a run of the rule engine (its
// dribble transcript, first line "QUARL>", or the compact trace, first line
// "NOLT>") and counts per relation and per rule what the engine did. Every
// asserted fact is kept and checked against the relation definitions.
//
// The counts live in knowledge_base.trace_relations (one a_rel per relation
// asserted) and knowledge_base.trace_rules (one a_rule per rule activated, in
// order of first activation).
#ifndef NOLT_TRACE_TRACE_READER_H_
#define NOLT_TRACE_TRACE_READER_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "store/records.h"
#include "store/tree.h"

// Reads the named trace file into the knowledge base. A file that cannot be
// opened ends the program with "Can't open trace file \n".
void read_trace_file(const char* name);

// The traced relation of that name, or nullptr.
a_rel* find_a_rel(const NameTree<a_rel>& tree, const char* name);

// The traced rule of that name in knowledge_base.trace_rules, or nullptr
// (a linear search of the list).
a_rule* find_a_rule(const char* name);

// Finds or inserts the traced relation of that name (interned here).
a_rel* enter_a_rel(NameTree<a_rel>& tree, const char* name);

// The first fact numbered number in a pre-order walk of the tree (within a
// relation, newest first), with its relation; both nullptr when none.
struct traced_fact {
  fact_list* fact;
  a_rel* relation;
};
traced_fact find_traced_fact(const NameTree<a_rel>& tree, int32_t number);

// Reads the next line of file into line, without its line feed (and without
// a carriage return before it). A NUL byte ends the line's text; the rest of
// that line is read and dropped. Lines have no length limit. Returns false
// at end of file when nothing was read.
bool read_trace_line(std::FILE* file, std::string* line);

// Skips spaces, then reads an optionally signed decimal integer at *position
// (no digits give 0); the value stops growing at 2,147,483,647 while further
// digits are read and ignored. *position ends past it.
int32_t trace_number(std::string_view text, size_t* position);

// Skips spaces, then reads one field: a quoted string through its closing
// quote (a backslash takes the next character into the string), or the text
// up to the next space or ")". Ends at the end of the text either way.
std::string_view trace_token(std::string_view text, size_t* position);

// The event handlers, each given the text after its prefix. They work on the
// reader's per-file state, which read_trace_file sets up and clears;
// begin_trace_reading and end_trace_reading do the same for direct callers.
void trace_assert(std::string_view text);
void trace_retract(std::string_view text);
void trace_activate(std::string_view text);
void trace_deactivate(std::string_view text);
void trace_fire(std::string_view text);

// Finds one event inside a dribble line that does not begin with one.
void scan_embedded_event(std::string_view line);

// Starts the per-file state over the knowledge base as it stands (clearing
// the first-fact and first-firing checks), and drops it again.
void begin_trace_reading();
void end_trace_reading();

#endif  // NOLT_TRACE_TRACE_READER_H_
