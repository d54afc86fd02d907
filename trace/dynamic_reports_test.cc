/*
 * Tests the two dynamic reports by comparing their exact text. The fixture fills the shared
 * knowledge base, either record by record or by reading a short trace, then runs a report and
 * returns what the sink caught. The expected strings therefore pin the wording, the padding, the
 * name order and the cut of long names.
 */
#include "trace/dynamic_reports.h"

#include <gtest/gtest.h>

#include <string>

#include "store/records.h"
#include "store/symbol.h"
#include "trace/trace_reader.h"
#include "trace/trace_test_support.h"

namespace {

class DynamicReportTest : public trace_test::TraceTest {
 protected:
  void add_rule(const std::string& name) {
    rule* r = alloc_rule();
    r->name = add_symbol(name.c_str())->text;
    knowledge_base.rule_tree.insert(r);
  }

  // A traced rule, appended in order of first activation.
  void trace_rule(const std::string& name, int activated, int deactivated) {
    a_rule* r = alloc_a_rule();
    r->name = add_symbol(name.c_str())->text;
    r->activated = activated;
    r->deactivated = deactivated;
    // Walks the links and not the nodes, so that an empty list and a filled one are extended by
    // the same assignment.
    a_rule** tail = &knowledge_base.trace_rules;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = r;
  }

  // The report names definitions with origin 1 only; the tests pass other values to show that
  // those are left out.
  void define(const std::string& name, int origin) {
    def_rel* d = alloc_def_rel();
    d->name = add_symbol(name.c_str())->text;
    d->origin = static_cast<int16_t>(origin);
    knowledge_base.relation_definitions.insert(d);
  }

  std::string rule_report() {
    // Emptied first, so the result holds this report alone and not the text of a trace read or an
    // earlier report.
    sink.text.clear();
    report_unactivated_rules(knowledge_base.rule_tree, knowledge_base.trace_rules);
    return sink.text;
  }

  std::string relation_report() {
    sink.text.clear();
    report_unasserted_relations(knowledge_base.relation_definitions,
                                knowledge_base.trace_relations);
    return sink.text;
  }
};

TEST_F(DynamicReportTest, RulesNeverActivatedComeInNameOrder) {
  for (const char* name : {"m", "c", "x", "a"}) add_rule(name);
  EXPECT_EQ(rule_report(),
            "\nRule <a> was not activated\nRule <c> was not activated"
            "\nRule <m> was not activated\nRule <x> was not activated");
}

// Covers both sides of the 0.3 limit: 3 of 10 is reported, 2 of 7 (about 0.286) is not, and 29999
// of 100000 falls just short. A rule may be deactivated more often than activated, so 5 of 2 shows
// as 250.0%. The two blanks before 30.0 come from the field width of 5.
TEST_F(DynamicReportTest, DeactivationShareAtOrAboveThreshold) {
  struct Case {
    int activated;
    int deactivated;
    const char* shown;
  } cases[] = {
      {10, 3, "\nRule <r> was deactivated  30.0% of the time"},
      {7, 2, ""},
      {1, 1, "\nRule <r> was deactivated 100.0% of the time"},
      {2, 5, "\nRule <r> was deactivated 250.0% of the time"},
      {4, 0, ""},
      {100000, 30000, "\nRule <r> was deactivated  30.0% of the time"},
      {100000, 29999, ""},
  };
  add_rule("r");
  for (const Case& c : cases) {
    // The report uses the first traced rule of a name, so without emptying the list each row would
    // be judged by the counts of the first.
    release_trace_rules(knowledge_base.trace_rules);
    knowledge_base.trace_rules = nullptr;
    trace_rule("r", c.activated, c.deactivated);
    EXPECT_EQ(rule_report(), c.shown) << c.activated << " " << c.deactivated;
  }
}

// The two messages cut at different lengths, 37 and 50 characters. The traced rule that has no
// definition must not appear, as the report walks the defined rules.
TEST_F(DynamicReportTest, LongRuleNamesAreCut) {
  std::string unactivated(60, 'u');
  std::string deactivated(60, 'd');
  add_rule(unactivated);
  add_rule(deactivated);
  trace_rule(deactivated, 1, 1);
  trace_rule("only-in-the-trace", 1, 1);
  EXPECT_EQ(rule_report(), "\nRule <" + std::string(37, 'd') +
                               "> was deactivated 100.0% of the time\nRule <" +
                               std::string(50, 'u') + "> was not activated");
}

TEST_F(DynamicReportTest, OnlyDefrelationsNeverAssertedAreNamed) {
  define("zeta", 1);
  define("alpha", 1);
  define("templ", 2);     // made by a deftemplate
  define("used", 0);      // a placeholder
  define("asserted", 1);
  settings.verify_with_defrelations = 0;
  // The fact is retracted again, yet its relation still counts as asserted. The undefined relation
  // is not named either, because the report walks the definitions.
  read_trace("NOLT>\nAS 1 (asserted x)\nR 1\nAS 2 (undefined y)\n");
  EXPECT_EQ(relation_report(),
            "\nRelation <alpha> was not asserted\nRelation <zeta> was not asserted");
}

// A trace with a prompt but no events leaves both traced sets without a match, so every definition
// is named.
TEST_F(DynamicReportTest, EmptyTraceNamesEverything) {
  add_rule("r2");
  add_rule("r1");
  define("b", 1);
  define("a", 1);
  read_trace("QUARL> (run)\n");
  EXPECT_EQ(rule_report(), "\nRule <r1> was not activated\nRule <r2> was not activated");
  EXPECT_EQ(relation_report(),
            "\nRelation <a> was not asserted\nRelation <b> was not asserted");
}

// The trace activates a rule that no rule file defines; the reports stay empty because they start
// from the definitions.
TEST_F(DynamicReportTest, NothingDefinedNothingReported) {
  read_trace("QUARL>\n==> Activation 0 r: f-1\n");
  EXPECT_EQ(rule_report(), "");
  EXPECT_EQ(relation_report(), "");
}

}  // namespace
