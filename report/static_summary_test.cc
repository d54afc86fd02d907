/*
 * Builds small knowledge bases in memory, runs single analyses or the whole summary over them, and
 * compares everything printed with the exact expected text. Output reaches the tests through a
 * capture sink installed for the duration of each one. Rules, relations and external definitions
 * sit in trees of the fixture, while templates go into the global knowledge base, where the code
 * under test looks them up. Settings and run counters are global as well, so they are reset on
 * both sides of a test.
 */
#include "report/static_summary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "driver/output.h"
#include "driver/output_capture.h"
#include "nolt.h"
#include "reader/scanner.h"

namespace {

// One rule of a generated rule base: its salience (when declared) and its
// if and while counts.
struct RuleSpec {
  bool salience_set;
  // 16 bits wide, which the last test uses to make its values wrap.
  int16_t salience;
  int32_t ifs;
  int32_t whiles;
};

// Owns the trees and the storage of the generated names. The tests rely on the default settings
// having style warnings on, since they expect warnings without asking for them.
class StaticSummaryTest : public ::testing::Test {
 protected:
  // The error and warning counts feed the totals block, so a leftover from another test would add
  // lines to the expected text.
  void SetUp() override {
    set_default_settings();
    run.batch_mode = 0;
    run.error_count = 0;
    run.warning_count = 0;
    set_output_sink(&sink_);
  }
  // The sink is detached first, because it is a member and dies with the fixture. The traced
  // relations and relation definitions are not released here; the test that fills them does it.
  void TearDown() override {
    set_output_sink(nullptr);
    release_rule_tree(rules_);
    release_relation_tree(relations_);
    release_external_definitions(external_definitions_);
    release_template_definitions(knowledge_base.template_definitions);
    run.error_count = 0;
    run.warning_count = 0;
    set_default_settings();
  }

  // Numbers are padded to six digits, so up to r999999 the name order equals the order of
  // creation. names_ keeps growing when the tree is released, so a later batch goes on with fresh
  // numbers instead of reusing old ones.
  void add_rules(const std::vector<RuleSpec>& specs) {
    for (const RuleSpec& spec : specs) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "r%06zu", names_.size());
      names_.emplace_back(buffer);
      rule* r = alloc_rule();
      // The record keeps a bare pointer into names_. A deque does not move its elements when it
      // grows at the end; a vector would, and short strings stored inside the moved objects would
      // leave the pointers dangling.
      r->name = names_.back().c_str();
      r->salience_set = spec.salience_set ? 1 : 0;
      r->salience = spec.salience;
      r->if_count = spec.ifs;
      r->while_count = spec.whiles;
      rules_.insert(r);
    }
  }
  // n rules, the first k of which have the given property.
  static std::vector<RuleSpec> rules_with(int n, int k, RuleSpec with) {
    // Starts with n plain rules and overwrites the first k, so k must not exceed n.
    std::vector<RuleSpec> specs(n, RuleSpec{false, 0, 0, 0});
    for (int i = 0; i < k; ++i) specs[i] = with;
    return specs;
  }
  // Stores the pointer itself, so the name has to outlive the tree; the tests pass literals.
  rel* add_relation(const char* name) {
    rel* r = alloc_rel();
    r->name = name;
    relations_.insert(r);
    return r;
  }
  def_ex* add_external(const char* name, std::vector<const char*> asserts) {
    def_ex* definition = alloc_def_ex();
    definition->name = name;
    // Each entry goes in at the front, so the list is in the reverse of the order given.
    for (const char* a : asserts) {
      wl* entry = alloc_wl();
      entry->value = a;
      entry->kind = TK_WORD;
      entry->next = definition->asserts;
      definition->asserts = entry;
    }
    external_definitions_.insert(definition);
    return definition;
  }
  // Goes into the global tree, which is where the totals and the template test of count_relations
  // find it; TearDown empties it again.
  void add_template(const char* name) {
    def_tmp* tmpl = alloc_def_tmp();
    tmpl->name = name;
    tmpl->field_count = 1;
    knowledge_base.template_definitions.insert(tmpl);
  }
  // Passes no traced rules, so a test that needs some calls print_static_summary itself.
  std::string summary() {
    print_static_summary(nullptr, rules_, relations_, externals_, nullptr, traced_relations_,
                         relation_definitions_, external_definitions_);
    return sink_.take();
  }

  nolt_test::CaptureSink sink_;
  std::deque<std::string> names_;  // stable addresses for the names
  NameTree<rule> rules_;
  NameTree<rel> relations_;
  NameTree<ex> externals_;
  NameTree<a_rel> traced_relations_;
  NameTree<def_rel> relation_definitions_;
  NameTree<def_ex> external_definitions_;
};

constexpr RuleSpec kWithSalience{true, 5, 0, 0};
constexpr RuleSpec kWithIf{false, 0, 1, 0};
// Two statements in a rule still make it count as one rule in the share.
constexpr RuleSpec kWithWhile{false, 0, 0, 2};

struct ShareCase {
  int rules;
  int with;
  RuleSpec spec;
  // The whole output of both analyses for the case; empty means that neither may print anything.
  const char* expected;
};

// Each case sets one property, so the analysis of the others sees 0% and stays silent. Among the
// quiet cases, 2 of 4 is exactly 50%, 3 of 12 is exactly 25%, and 2 of 10 is above 10% but has no
// more than 10 rules.
TEST_F(StaticSummaryTest, ShareThresholds) {
  const ShareCase cases[] = {
      // Up to 10 rules only a share above 50 % warns.
      {10, 3, kWithSalience, ""},
      {4, 2, kWithSalience, ""},
      {3, 2, kWithSalience,
       "\nWarning: A high percentage of rules (66.67%) have explicit salience values"},
      // Past 10 rules, above 25 % warns.
      {11, 3, kWithSalience,
       "\nWarning: A high percentage of rules (27.27%) have explicit salience values"},
      {12, 3, kWithSalience, ""},
      {4, 3, kWithIf, "\nWarning: If statements used in 75.0% of the rules"},
      {10, 2, kWithIf, ""},
      {11, 2, kWithIf, "\nWarning: If statements used in 18.2% of the rules"},
      // Exactly 10 % is not above 10 %.
      {20, 2, kWithWhile, ""},
      {20, 3, kWithWhile, "\nWarning: While statements used in 15.0% of the rules"},
      {1, 1, kWithWhile, "\nWarning: While statements used in 100.0% of the rules"},
  };
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rules << " rules, " << c.with << " with");
    add_rules(rules_with(c.rules, c.with, c.spec));
    EXPECT_EQ(analyse_salience(rules_), c.rules);
    analyse_if_while(rules_);
    EXPECT_EQ(sink_.take(), c.expected);
    // Empties the tree so the next case counts its own rules only.
    release_rule_tree(rules_);
  }
}

TEST_F(StaticSummaryTest, DistinctSalienceValues) {
  // Saliences 0 to 6, seven different values, which is the most that passes without a warning.
  std::vector<RuleSpec> seven_distinct;
  for (int16_t s = 0; s < 7; ++s) seven_distinct.push_back({true, s, 0, 0});
  // Repeats share one entry.
  seven_distinct.push_back({true, 3, 0, 0});
  seven_distinct.push_back({true, 0, 0, 0});
  settings.style_warnings = 1;
  std::vector<RuleSpec> specs = seven_distinct;
  // Nine rules with a salience among 49 make about 18%, below the 25% that would print the other
  // warning and blur the result.
  specs.resize(specs.size() + 40, RuleSpec{false, 0, 0, 0});  // keep the share low
  add_rules(specs);
  analyse_salience(rules_);
  EXPECT_EQ(sink_.take(), "");
  release_rule_tree(rules_);

  // An eighth value, with 10 of 50 rules now at 20%. The result must be 8 and not 15, which also
  // shows that the second analysis does not build on the list of the first.
  specs.push_back({true, -20, 0, 0});
  add_rules(specs);
  analyse_salience(rules_);
  EXPECT_EQ(sink_.take(), "\nWarning: A large number of different salience values used (8). ");
}

// Every rule has all three properties and the relation is asserted by nothing, so each style
// warning would be due. With the setting off they vanish along with the warning total, while the
// two errors are still reported.
TEST_F(StaticSummaryTest, NoStyleWarningsWithoutTheSetting) {
  add_rules(rules_with(2, 2, RuleSpec{true, 1, 1, 1}));
  add_relation("lonely");
  settings.style_warnings = 0;
  run.warning_count = 3;
  run.error_count = 2;
  EXPECT_EQ(summary(),
            "\n\n===================== STATIC ANALYSIS SUMMARY ====================\n"
            "\n\n=================================================================="
            "\n\nTotal number of rules ......... 2"
            " \nTotal number of templates ..... 0"
            "\nTotal number of relations ..... 1"
            "\n\nTotal number of Errors ........ 2");
}

// Gives one relation to each way of being asserted, plus the exempt initial-fact, which leaves
// pattern-only and tmpl to be warned about. Of the seven relations... tmpl is a template, so the
// rest are counted.
TEST_F(StaticSummaryTest, NeverAssertedRelations) {
  rule* r = alloc_rule();
  r->name = "r";
  rules_.insert(r);
  rel* by_fact = add_relation("by-fact");
  // An empty record is enough, since the analysis looks only at whether the list is null.
  by_fact->fact_refs = alloc_fbr();
  rel* by_assert = add_relation("by-assert");
  by_assert->assert_refs = alloc_rr();
  by_assert->assert_refs->rule = r;
  add_relation("by-external");
  add_relation("initial-fact");
  add_relation("pattern-only");
  add_relation("tmpl");  // a template: warned about, not counted
  add_template("tmpl");
  add_external("later", {"other", "by-external"});
  add_external("early", {"by-external"});
  // Both definitions list the name and later was inserted first, so getting early shows that name
  // order decides.
  EXPECT_EQ(asserted_by_external("by-external", external_definitions_)->name,
            std::string("early"));
  EXPECT_EQ(asserted_by_external("other", external_definitions_)->name, std::string("later"));
  EXPECT_EQ(asserted_by_external("pattern-only", external_definitions_), nullptr);

  EXPECT_EQ(count_relations(relations_, external_definitions_), 5);
  EXPECT_EQ(sink_.take(),
            "\nWarning: Relation pattern-only is never asserted!"
            "\nWarning: Relation tmpl is never asserted!");
}

// 3 of 4 rules are 75%, above the limit that holds for any number of rules. The salience share
// prints two decimals and the if share one. The relation name has 47 characters and is cut to 40,
// and with an error count of zero the error line is missing.
TEST_F(StaticSummaryTest, WholeBlockWithTotals) {
  add_rules(rules_with(4, 3, RuleSpec{true, 10, 1, 0}));
  add_relation("a-relation-name-that-runs-past-forty-characters");
  add_template("t1");
  add_template("t2");
  run.warning_count = 7;
  EXPECT_EQ(summary(),
            "\n\n===================== STATIC ANALYSIS SUMMARY ====================\n"
            "\nWarning: A high percentage of rules (75.00%) have explicit salience values"
            "\nWarning: If statements used in 75.0% of the rules"
            "\nWarning: Relation a-relation-name-that-runs-past-forty-cha is never asserted!"
            "\n\n=================================================================="
            "\n\nTotal number of rules ......... 4"
            " \nTotal number of templates ..... 2"
            "\nTotal number of relations ..... 1"
            "\nTotal number of Warnings ...... 7");
}

// With no rules the shares are not computed at all, which avoids a division by zero; the totals
// still print as zeros.
TEST_F(StaticSummaryTest, EmptyKnowledgeBase) {
  EXPECT_EQ(summary(),
            "\n\n===================== STATIC ANALYSIS SUMMARY ====================\n"
            "\n\n=================================================================="
            "\n\nTotal number of rules ......... 0"
            " \nTotal number of templates ..... 0"
            "\nTotal number of relations ..... 0");
}

// With a trace read, the dynamic analysis stands between the style
// analyses and the totals; over an empty knowledge base it is only its
// header.
TEST_F(StaticSummaryTest, DynamicHeaderWithTrace) {
  settings.analyze_trace = 1;
  EXPECT_EQ(summary(),
            "\n\n===================== STATIC ANALYSIS SUMMARY ====================\n"
            "\n\n===================== DYNAMIC ANALYSIS SUMMARY ===================\n"
            "\n\n=================================================================="
            "\n\nTotal number of rules ......... 0"
            " \nTotal number of templates ..... 0"
            "\nTotal number of relations ..... 0");
}

// The dynamic findings come between the style analyses and the totals:
// rules the trace never activated or often deactivated, then relations
// defined by a defrelation (not by a template, nor placeholders) that the
// trace never asserted.
TEST_F(StaticSummaryTest, DynamicFindingsWithTrace) {
  settings.analyze_trace = 1;
  add_rules({{false, 0, 0, 0}, {false, 0, 0, 0}, {false, 0, 0, 0}});
  // One deactivation in 3 activations is 33.3% and is reported; one in 4 is 25% and is not.
  // r000000 has no trace record, so it counts as not activated.
  a_rule* often = alloc_a_rule();
  often->name = names_[1].c_str();
  often->activated = 3;
  often->deactivated = 1;
  a_rule* seldom = alloc_a_rule();
  seldom->name = names_[2].c_str();
  seldom->activated = 4;
  seldom->deactivated = 1;
  often->next = seldom;
  const struct {
    const char* name;
    int16_t origin;
  } definitions[] = {{"shipped", 1}, {"order", 2}, {"colour", 1}, {"stock", 0}};
  // Only colour is reported: shipped has the same origin but was asserted in the trace, and the
  // definitions of origin 2 and 0 are left out.
  for (const auto& d : definitions) {
    def_rel* definition = alloc_def_rel();
    definition->name = d.name;
    definition->origin = d.origin;
    relation_definitions_.insert(definition);
  }
  a_rel* traced = alloc_a_rel();
  traced->name = "shipped";
  traced->asserted = 1;
  traced_relations_.insert(traced);
  print_static_summary(nullptr, rules_, relations_, externals_, often, traced_relations_,
                       relation_definitions_, external_definitions_);
  EXPECT_EQ(sink_.take(),
            "\n\n===================== STATIC ANALYSIS SUMMARY ====================\n"
            "\n\n===================== DYNAMIC ANALYSIS SUMMARY ===================\n"
            "\nRule <r000000> was not activated"
            "\nRule <r000001> was deactivated  33.3% of the time"
            "\nRelation <colour> was not asserted"
            "\n\n=================================================================="
            "\n\nTotal number of rules ......... 3"
            " \nTotal number of templates ..... 0"
            "\nTotal number of relations ..... 0");
  // Released by hand because TearDown does not cover the trace records or the relation
  // definitions.
  release_trace_rules(often);
  release_trace_relations(traced_relations_);
  release_relation_definitions(relation_definitions_);
}

// A sorted rule base is a chain, and many distinct saliences must not make
// the distinct-value lookup quadratic.
TEST_F(StaticSummaryTest, ManySortedRulesWithDistinctSaliences) {
  std::vector<RuleSpec> specs;
  for (int i = 0; i < 200000; ++i)
    specs.push_back({true, static_cast<int16_t>(i - 32768), 0, 0});
  add_rules(specs);
  EXPECT_EQ(analyse_salience(rules_), 200000);
  EXPECT_EQ(sink_.take(),
            "\nWarning: A high percentage of rules (100.00%) have explicit salience values"
            "\nWarning: A large number of different salience values used (65536). ");
}

}  // namespace
