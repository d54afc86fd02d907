// The dynamic analysis: what the rule files define against what the engine
// did in the trace. Printed inside the static analysis summary when a trace
// was read; every line is plain output.
#ifndef NOLT_TRACE_DYNAMIC_REPORTS_H_
#define NOLT_TRACE_DYNAMIC_REPORTS_H_

#include "store/records.h"
#include "store/tree.h"

// Ratio of deactivations to activations at or above which a rule is named.
constexpr double kDeactivationThreshold = 0.3;

// In rule-name order: each defined rule that the trace never activated, and
// each one deactivated in at least kDeactivationThreshold of its activations.
void report_unactivated_rules(const NameTree<rule>& rules, const a_rule* traced_rules);

// In name order: each relation defined by a defrelation that the trace never
// asserted.
void report_unasserted_relations(const NameTree<def_rel>& definitions,
                                 const NameTree<a_rel>& traced_relations);

#endif  // NOLT_TRACE_DYNAMIC_REPORTS_H_
