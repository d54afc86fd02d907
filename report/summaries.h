// The cross-reference summaries printed at the end of a run on request:
// fact blocks and rules (-r), relations and templates (-x), external
// functions (-e) and the dump of the relation definitions (-z). They only
// read the knowledge base and print through emit_text, ungated.
#ifndef NOLT_REPORT_SUMMARIES_H_
#define NOLT_REPORT_SUMMARIES_H_

#include "store/records.h"

// Each fact block in list order with its fact count and file; nothing for
// an empty list.
void deffacts_summary(const fb* deffacts);

// Each rule in name order with its salience and counts; then, with the
// trace and verbose settings both on, the dribble rule summary.
void rule_summary(const NameTree<rule>& rules, const a_rule* traced_rules);

// The traced rules in order of first activation with their event counts.
void dribble_rule_summary(const a_rule* traced_rules);

// Each relation or template in name order: the fact blocks and rules that
// name it, the literal values per field and, with the trace and verbose
// settings both on, its traced counts.
void relation_summary(const NameTree<rel>& relations);

// The lines telling what the trace did with the relation of that name.
void print_traced_relation(const char* name);

// Each external function in name order with the rules calling it.
void external_summary(const NameTree<ex>& externals);

// Each relation definition in name order with its field definitions.
void defrelation_summary(const NameTree<def_rel>& definitions);

#endif  // NOLT_REPORT_SUMMARIES_H_
