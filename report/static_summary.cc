/*
 * Walks the rule and relation trees once per analysis, tallies into a short-lived counter record,
 * and prints a warning where a share or a number passes its limit. print_static_summary runs the
 * analyses in the order their text must appear and carries the returned totals down to the closing
 * block. The list of distinct salience values is the one piece of state that outlives a call: it
 * stays until the next salience analysis releases it.
 */
#include "report/static_summary.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "driver/output.h"
#include "nolt.h"
#include "reader/deftemplate.h"
#include "trace/dynamic_reports.h"

namespace {

// A double, so percentages are worked out in double precision and rounded to float once, at the
// end.
constexpr double kPercentFactor = 100.0;
// Percentages that count once there are more than kRuleCountLimit rules; kThresholdAnyRules
// applies whatever the number of rules.
constexpr float kSalienceThresholdManyRules = 25.0f;
constexpr float kIfWhileThresholdManyRules = 10.0f;
constexpr float kThresholdAnyRules = 50.0f;
constexpr int32_t kRuleCountLimit = 10;
constexpr int32_t kDistinctSalienceLimit = 7;

// Slots of a counter record.
constexpr int kTotal = 0;
constexpr int kWithProperty = 1;
// Shares slot 2 with kDistinct. That works because each analysis allocates its own counter and
// uses only one of the two names.
constexpr int kWithWhile = 2;
constexpr int kDistinct = 2;

// The distinct salience values of the latest analysis. The list is emptied
// when the next analysis starts, so its entries stay counted in the memory
// totals until then.
nl* distinct_saliences = nullptr;

// Every comparison is strict. With a limit of 25, 3 of 11 rules (27.27%) pass it, 3 of 12 (exactly
// 25%) do not, and 2 of 4 (exactly 50%) do not pass the general limit either.
bool above_threshold(float percent, float many_rules_threshold, int32_t total) {
  return (percent > many_rules_threshold && total > kRuleCountLimit) ||
         percent > kThresholdAnyRules;
}

// Share of part in total as a percentage, rounded to a 32-bit float.
float share_of(int32_t part, int32_t total) {
  // The cast comes before the division, which would otherwise drop the fraction. total must not be
  // zero; the caller checks that.
  return static_cast<float>(static_cast<double>(part) / total * kPercentFactor);
}

// Pushes the salience onto the distinct-value list unless it is there;
// index finds list entries by value so each rule costs O(1).
void note_salience(float value, std::unordered_map<float, nl*>& index, counter* counts) {
  // index and distinct_saliences must describe the same values, so both start empty in
  // analyse_salience. A repeated value only raises its entry's count; a new one is linked at the
  // front and raises the kDistinct slot.
  auto found = index.find(value);
  if (found != index.end()) {
    ++found->second->count;
    return;
  }
  nl* entry = alloc_nl();
  entry->value = value;
  entry->count = 1;
  entry->next = distinct_saliences;
  distinct_saliences = entry;
  index.emplace(value, entry);
  ++counts->count[kDistinct];
}

// For each name on some external definition's asserts list, the first
// definition (in name order) that lists it.
std::unordered_map<std::string_view, const def_ex*> asserts_index(
    const NameTree<def_ex>& external_definitions) {
  std::unordered_map<std::string_view, const def_ex*> index;
  external_definitions.in_order([&index](const def_ex* definition) {
    // emplace leaves an existing key alone, so with the walk in name order the first definition
    // keeps the name. The keys are views into the records' own strings, so the index must not
    // outlive the definitions.
    for (const wl* entry = definition->asserts; entry != nullptr; entry = entry->next)
      if (entry->value != nullptr) index.emplace(entry->value, definition);
  });
  return index;
}

// A relation escapes the warning through an assert in a rule, a fact, an external definition that
// lists it, or by being initial-fact. The empty() test merely saves hashing the name when no
// external asserts anything.
bool is_never_asserted(const rel* relation,
                       const std::unordered_map<std::string_view, const def_ex*>& asserted) {
  return relation->assert_refs == nullptr && relation->fact_refs == nullptr &&
         (asserted.empty() || asserted.find(relation->name) == asserted.end()) &&
         std::strcmp(relation->name, "initial-fact") != 0;
}

void print_totals(int32_t rules, int32_t relations) {
  emit_text("\n\n==================================================================");
  emit_text(format_text("\n\nTotal number of rules ......... %d", rules));
  emit_text(format_text(" \nTotal number of templates ..... %d", count_templates()));
  emit_text(format_text("\nTotal number of relations ..... %d", relations));
  // The error total is printed whatever the style setting, the warning total only with it; a zero
  // gives no line in either case.
  if (run.error_count > 0)
    emit_text(format_text("\n\nTotal number of Errors ........ %d", run.error_count));
  if (settings.style_warnings && run.warning_count > 0)
    emit_text(format_text("\nTotal number of Warnings ...... %d", run.warning_count));
}

}  // namespace

// Releases the previous run's list before counting anew, so values do not add up over repeated
// calls. Rules are counted even with style warnings off, because the caller prints the returned
// total.
int32_t analyse_salience(const NameTree<rule>& rules) {
  release_nl_list(distinct_saliences);
  distinct_saliences = nullptr;
  counter* counts = alloc_counter();
  std::unordered_map<float, nl*> index;
  rules.in_order([counts, &index](const rule* r) {
    ++counts->count[kTotal];
    if (r->salience_set != 1) return;
    ++counts->count[kWithProperty];
    // A float holds every 16-bit integer exactly, so two different saliences cannot fall together
    // as one key.
    note_salience(static_cast<float>(r->salience), index, counts);
  });
  int32_t total = counts->count[kTotal];
  // The test for zero also guards the division below.
  if (settings.style_warnings && total != 0) {
    float percent = static_cast<float>(counts->count[kWithProperty] * kPercentFactor / total);
    if (above_threshold(percent, kSalienceThresholdManyRules, total))
      emit_text(format_text(
          "\nWarning: A high percentage of rules (%4.2f%%) have explicit salience values",
          static_cast<double>(percent)));
    // Seven different values pass without a warning; the eighth brings it.
    if (counts->count[kDistinct] > kDistinctSalienceLimit)
      emit_text(format_text("\nWarning: A large number of different salience values used (%d). ",
                            counts->count[kDistinct]));
  }
  release_counter(counts);
  return total;
}

void analyse_if_while(const NameTree<rule>& rules) {
  counter* counts = alloc_counter();
  // A rule adds at most one to each slot however many statements it has, and a rule with both
  // kinds counts in both shares.
  rules.in_order([counts](const rule* r) {
    ++counts->count[kTotal];
    if (r->if_count > 0) ++counts->count[kWithProperty];
    if (r->while_count > 0) ++counts->count[kWithWhile];
  });
  int32_t total = counts->count[kTotal];
  if (settings.style_warnings && total != 0) {
    float with_if = share_of(counts->count[kWithProperty], total);
    if (above_threshold(with_if, kIfWhileThresholdManyRules, total))
      emit_text(format_text("\nWarning: If statements used in %4.1f%% of the rules",
                            static_cast<double>(with_if)));
    float with_while = share_of(counts->count[kWithWhile], total);
    if (above_threshold(with_while, kIfWhileThresholdManyRules, total))
      emit_text(format_text("\nWarning: While statements used in %4.1f%% of the rules",
                            static_cast<double>(with_while)));
  }
  release_counter(counts);
}

// The warning is decided before the template test, so a template that nothing asserts is warned
// about and yet left out of the returned count.
int32_t count_relations(const NameTree<rel>& relations,
                        const NameTree<def_ex>& external_definitions) {
  auto asserted = asserts_index(external_definitions);
  int32_t count = 0;
  relations.in_order([&](const rel* relation) {
    if (settings.style_warnings && is_never_asserted(relation, asserted)) {
      // 19 + 40 + 19 bytes at most.
      emit_pieces(128, [relation](auto& line) {
        line.text("\nWarning: Relation ").prefix(relation->name, 40).text(" is never asserted!");
      });
    }
    if (find_template(relation->name) == nullptr) ++count;
  });
  return count;
}

const def_ex* asserted_by_external(const char* name,
                                   const NameTree<def_ex>& external_definitions) {
  const def_ex* first = nullptr;
  // The walk goes on after a match, so the test for nullptr is what keeps the first definition
  // from being replaced by a later one.
  external_definitions.in_order([&first, name](const def_ex* definition) {
    if (first == nullptr && is_listed_word(definition->asserts, name)) first = definition;
  });
  return first;
}

void print_static_summary(const fb* /*deffacts*/, const NameTree<rule>& rules,
                          const NameTree<rel>& relations, const NameTree<ex>& /*externals*/,
                          const a_rule* traced_rules,
                          const NameTree<a_rel>& traced_relations,
                          const NameTree<def_rel>& relation_definitions,
                          const NameTree<def_ex>& external_definitions) {
  emit_text("\n\n===================== STATIC ANALYSIS SUMMARY ====================\n");
  // The calls print as they go, so their order is the order of the report. Both totals are kept
  // for print_totals, which comes after the dynamic part.
  int32_t rule_total = analyse_salience(rules);
  analyse_if_while(rules);
  int32_t relation_total = count_relations(relations, external_definitions);
  if (settings.analyze_trace) {
    emit_text("\n\n===================== DYNAMIC ANALYSIS SUMMARY ===================\n");
    report_unactivated_rules(rules, traced_rules);
    report_unasserted_relations(relation_definitions, traced_relations);
  }
  print_totals(rule_total, relation_total);
}
