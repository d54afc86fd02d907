// The STATIC ANALYSIS SUMMARY printed after every run: the style analyses
// over the whole knowledge base (explicit salience, if and while use,
// relations that nothing asserts) and the totals. Its style warnings are
// plain text with their own "Warning:" prefix and are not counted.
#ifndef NOLT_REPORT_STATIC_SUMMARY_H_
#define NOLT_REPORT_STATIC_SUMMARY_H_

#include <cstdint>

#include "store/records.h"

// Prints the whole block; with a trace read it embeds the dynamic analysis.
void print_static_summary(const fb* deffacts, const NameTree<rule>& rules,
                          const NameTree<rel>& relations,
                          const NameTree<ex>& externals,
                          const a_rule* traced_rules,
                          const NameTree<a_rel>& traced_relations,
                          const NameTree<def_rel>& relation_definitions,
                          const NameTree<def_ex>& external_definitions);

// Counts the rules, and warns about a high share of explicit saliences and
// about many distinct salience values. Returns the number of rules.
int32_t analyse_salience(const NameTree<rule>& rules);

// Warns about a high share of rules using if or while.
void analyse_if_while(const NameTree<rule>& rules);

// Returns the number of relations that are not templates, warning on the
// way about each relation (or template) that nothing asserts.
int32_t count_relations(const NameTree<rel>& relations,
                        const NameTree<def_ex>& external_definitions);

// The first external definition (in name order) whose asserts list holds
// the name, or nullptr.
const def_ex* asserted_by_external(const char* name,
                                   const NameTree<def_ex>& external_definitions);

#endif  // NOLT_REPORT_STATIC_SUMMARY_H_
