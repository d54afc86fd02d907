// The rule and relation findings of the dynamic analysis summary.
#include "trace/dynamic_reports.h"

#include <string_view>
#include <unordered_map>

#include "driver/output.h"
#include "trace/trace_reader.h"

namespace {

const char* text_of(const char* text) { return text != nullptr ? text : "(null)"; }

}  // namespace

void report_unactivated_rules(const NameTree<rule>& rules, const a_rule* traced_rules) {
  // The traced rules by name (the first of a name, as a search of the list
  // finds it), so that many rules cost no scan of the list each.
  std::unordered_map<std::string_view, const a_rule*> traced;
  for (const a_rule* r = traced_rules; r != nullptr; r = r->next)
    if (r->name != nullptr) traced.emplace(r->name, r);
  rules.in_order([&traced](const rule* defined) {
    const char* name = text_of(defined->name);
    auto found = traced.find(name);
    if (found == traced.end()) {
      emit_text(format_text("\nRule <%.50s> was not activated", name));
      return;
    }
    const a_rule* counts = found->second;
    // An a_rule exists only after an activation, so activated is above 0.
    if (counts->activated <= 0) return;
    float ratio = static_cast<float>(static_cast<double>(counts->deactivated) /
                                     static_cast<double>(counts->activated));
    if (static_cast<double>(ratio) >= kDeactivationThreshold)
      emit_text(format_text("\nRule <%.37s> was deactivated %5.1f%% of the time", name,
                            static_cast<double>(ratio) * 100.0));
  });
}

void report_unasserted_relations(const NameTree<def_rel>& definitions,
                                 const NameTree<a_rel>& traced_relations) {
  definitions.in_order([&traced_relations](const def_rel* definition) {
    if (definition->origin != 1 || definition->name == nullptr) return;
    if (find_a_rel(traced_relations, definition->name) == nullptr)
      emit_text(format_text("\nRelation <%.40s> was not asserted", definition->name));
  });
}
