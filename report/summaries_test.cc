/*
 * Checks the text of the cross-reference summaries, down to the blanks, by building small record
 * lists and trees by hand and comparing what reaches a capture sink with literal or
 * printf-formatted expectations. The fixture keeps the local collections, while templates and
 * trace records go into the global knowledge base, where the printing code looks them up by name.
 * Both kinds are released after each test, so one test's records do not show up in the next. The
 * last test also runs the same summaries against real standard output and compares the bytes and
 * the flush points with the pieces a sink received.
 */
#include "report/summaries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "driver/output.h"
#include "driver/output_capture.h"
#include "driver/output_test_support.h"
#include "nolt.h"
#include "reader/scanner.h"

namespace {

using output_test::flushed_before_end;
using output_test::PieceSink;

// What one run against standard output yields. The two fields are checked separately because the
// right text can still have been flushed at the wrong point.
struct StdoutRun {
  size_t handed_on = 0;  // bytes written before the final flush
  std::string text;
};

// Runs body in batch mode after fill bytes, with standard output sent to a
// temporary file. Nothing may report a test failure meanwhile.
StdoutRun run_on_stdout(size_t fill, const std::function<void()>& body) {
  // Declared before the batch output and so destroyed after it: the saved run state outlives the
  // redirection.
  nolt_test::RunStateGuard saved;
  output_test::BatchOutput out;
  // With a fill of 0 nothing is emitted, not even an empty piece, so the body starts on an
  // untouched buffer.
  if (fill > 0) emit_text(std::string(fill, '.'));
  body();
  StdoutRun result;
  // Read before the text is collected, since the count must stop short of the final flush.
  result.handed_on = out.written();
  result.text = out.text();
  return result;
}

// Starts each test from default settings with a capture sink in place. The helpers allocate
// records and link them into the members, which keeps them reachable for release in TearDown even
// when an assertion ends the test early.
class SummariesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_default_settings();
    // Batch mode is off here; only run_on_stdout switches to it, for the length of one run.
    run.batch_mode = 0;
    set_output_sink(&sink_);
  }
  void TearDown() override {
    // The sink is a member of the fixture, so the global pointer to it is cleared before the
    // fixture goes away.
    set_output_sink(nullptr);
    release_rule_tree(rules_);
    release_relation_tree(relations_);
    release_external_tree(externals_);
    release_relation_definitions(definitions_);
    release_deffacts_list(deffacts_);
    release_template_definitions(knowledge_base.template_definitions);
    release_trace_relations(knowledge_base.trace_relations);
    release_trace_rules(knowledge_base.trace_rules);
    // The knowledge base outlives the fixture, so the list head is cleared or the next test would
    // start with a pointer to released records.
    knowledge_base.trace_rules = nullptr;
    set_default_settings();
  }

  // The record keeps the pointer to the name, not a copy, so the caller's text must stay alive and
  // unmoved until the last summary has printed. The same holds for the file name and for the other
  // helpers.
  rule* add_rule(const char* name, const char* file = "rules.qrl") {
    rule* r = alloc_rule();
    r->name = name;
    r->file = file;
    rules_.insert(r);
    return r;
  }
  rel* add_relation(const char* name) {
    rel* r = alloc_rel();
    r->name = name;
    relations_.insert(r);
    return r;
  }
  // Blocks are linked in at the front, so the one added last is printed first.
  fb* add_block(const char* name, int32_t facts, const char* file) {
    fb* block = alloc_fb();
    block->name = name;
    block->fact_count = facts;
    block->file = file;
    block->next = deffacts_;
    deffacts_ = block;
    return block;
  }
  // Puts the new reference in front. In nested calls the outermost one becomes the head:
  // push_rr(push_rr(nullptr, r1, 0), r2, 2) prints r2 before r1.
  static rr* push_rr(rr* list, rule* r, int32_t count) {
    rr* ref = alloc_rr();
    ref->rule = r;
    ref->count = count;
    ref->next = list;
    return ref;
  }
  static fbr* push_fbr(fbr* list, fb* block, int32_t count) {
    fbr* ref = alloc_fbr();
    ref->fact_block = block;
    ref->count = count;
    ref->next = list;
    return ref;
  }
  // Pushes a field record holding one value; returns the new head.
  static fld* push_fld(fld* list, int32_t position, const char* value, int32_t count) {
    fld* f = alloc_fld();
    f->position = position;
    f->values = alloc_wl();
    f->values->value = value;
    f->values->count = count;
    // The summaries print a value's text and count only; the kind does not show in the expected
    // output.
    f->values->kind = TK_WORD;
    f->next = list;
    return f;
  }

  nolt_test::CaptureSink sink_;
  NameTree<rule> rules_;
  NameTree<rel> relations_;
  NameTree<ex> externals_;
  NameTree<def_rel> definitions_;
  fb* deffacts_ = nullptr;
};

// Written out again instead of shared with the printing code, so that a changed column heading
// fails the tests.
const char kRuleHeader[] =
    "\nSalience  Salience   # of      # of     # of      # of     # of"
    "\n  Set?     Value    patterns  Actions  Retracts  Asserts  Ex Funcs";

// The deffacts, rule and definition summaries test for emptiness before their banner, while the
// relation and external ones print the banner first and then walk an empty tree. The null trace
// list also keeps the dribble table out of the rule summary.
TEST_F(SummariesTest, EmptyCollectionsPrintNothingOrOnlyTheirBanner) {
  deffacts_summary(deffacts_);
  rule_summary(rules_, nullptr);
  defrelation_summary(definitions_);
  EXPECT_EQ(sink_.take(), "");
  relation_summary(relations_);
  EXPECT_EQ(sink_.take(), "\n\n===============  RELATION/TEMPLATE SUMMARY  ===============");
  external_summary(externals_);
  EXPECT_EQ(sink_.take(), "\n\n================ EXTERNAL FUNCTIONS SUMMARY ===============");
}

// The name column pads to 43 but does not cut: the 50-character name appears whole and pushes its
// count to the right. The file column pads to 25, so "a.qrl" is followed by 20 blanks, which the
// expected text must include.
TEST_F(SummariesTest, DeffactsInListOrderWithLongNamesWhole) {
  add_block("startup", 3, "a.qrl");
  add_block("a-block-name-that-is-longer-than-forty-three-chars", 0, "b.qrl");
  deffacts_summary(deffacts_);
  EXPECT_EQ(sink_.take(),
            "\n\n===================== DEFFACTS SUMMARY ===================="
            "\n  Name                                      # of facts  File"
            "\n  a-block-name-that-is-longer-than-forty-three-chars       0   b.qrl"
            "                    "
            "\n  startup                                           3   a.qrl"
            "                    "
            "\n\n");
}

// Inserted in reverse order to show that the tree sorts by name. The name is cut after 40
// characters, at "forty-ch", and the file after 20, at "longer-t". Salience -10 is set right in 8
// columns behind two blanks, which gives the seven blanks after "Yes".
TEST_F(SummariesTest, RulesInNameOrderWithCutNamesAndSalience) {
  rule* b = add_rule("beta");
  b->salience_set = 1;
  b->salience = -10;
  b->pattern_count = 2;
  b->action_count = 3;
  b->retract_count = 1;
  b->assert_count = 2;
  b->ext_call_count = 4;
  add_rule("alpha-rule-whose-name-runs-past-forty-characters",
           "a-file-name-longer-than-twenty.qrl");
  rule_summary(rules_, nullptr);
  EXPECT_EQ(sink_.take(),
            std::string("\n\n======================= RULE SUMMARY ======================") +
                "\n\nINFO FOR RULE: alpha-rule-whose-name-runs-past-forty-ch"
                "\nFrom file    : a-file-name-longer-t" +
                kRuleHeader + "\n  No          0        0         0        0         0        0" +
                "\n\nINFO FOR RULE: beta\nFrom file    : rules.qrl" + kRuleHeader +
                "\n  Yes       -10        2         3        1         2        4");
}

// Covers the reference lists of a relation without a template. A count of -4 prints as "4 fields,
// with $?" and 0 takes the plain form. The expected text follows list order, so each list reads
// from its outermost push inwards, and r1 stays listed twice because repeated references are not
// merged.
TEST_F(SummariesTest, RelationReferencesAndCountForms) {
  rule* r1 = add_rule("r1");
  rule* r2 = add_rule("r2");
  fb* block = add_block("init", 2, "a.qrl");
  rel* order = add_relation("order");
  add_relation("aaa");  // named only: just its heading
  // A punted pattern leaves 0, a multi-field wildcard a negative count.
  order->fact_refs = push_fbr(push_fbr(nullptr, block, 3), block, -2);
  order->lhs_refs = push_rr(push_rr(push_rr(nullptr, r1, 0), r2, 3), r1, -4);
  order->assert_refs = push_rr(nullptr, r2, 2);
  // The counts are given only because the helper asks for them; retracting rules are listed by
  // name alone.
  order->retract_refs = push_rr(push_rr(nullptr, r1, 0), r2, 0);
  // Position 2 is pushed last and so heads the list. The quotes belong to the stored text and are
  // printed as they stand.
  order->field_values = push_fld(push_fld(nullptr, 3, "5", 1), 2, "\"x\"", 2);
  relation_summary(relations_);
  EXPECT_EQ(sink_.take(),
            "\n\n===============  RELATION/TEMPLATE SUMMARY  ==============="
            "\n\n\n-----------------------------------------------------------\n"
            "   RELATION NAME: aaa"
            "\n-----------------------------------------------------------"
            "\n\n\n-----------------------------------------------------------\n"
            "   RELATION NAME: order"
            "\n-----------------------------------------------------------"
            "\n\nAppears in the following deffacts:"
            "\ninit  (2 fields, with $?)"
            "\ninit  (3 fields)"
            "\n\nAppears on the LHS of the following rules:"
            "\n   r1  (4 fields, with $?)"
            "\n   r2  (3 fields)"
            "\n   r1  (0 fields)"
            "\n\nAsserted by the following rules:"
            "\n   r2  (2 fields)"
            "\n\nRetracted by the following rules:"
            "\n   r2"
            "\n   r1"
            "\n\nThe following literal values were used:"
            "\n   In field 2:\n\t\"x\" (2 times)"
            "\n   In field 3:\n\t5 (1 times)");
}

TEST_F(SummariesTest, TemplateHeadingsBySlot) {
  // Slots a (2) and c (3) hold one value each; b is the multi-field slot
  // from position 4 on.
  def_tmp* tmpl = alloc_def_tmp();
  tmpl->name = "item";
  tmpl->field_count = 4;
  const char* names[] = {"a", "c", "b"};
  int32_t positions[] = {2, 3, 4};
  // Points at the link to be filled next, so slots are appended and the list stays in position
  // order, unlike the push helpers, which reverse it.
  def_slot** tail = &tmpl->slots;
  for (int i = 0; i < 3; ++i) {
    def_slot* slot = alloc_def_slot();
    slot->name = names[i];
    slot->position = positions[i];
    // Minimum and maximum both 1 is what makes a slot single-field for the heading. The third slot
    // keeps its allocated bounds and gets the multi-field form.
    if (i < 2) slot->min_elements = slot->max_elements = 1;
    *tail = slot;
    tail = &slot->next;
  }
  // The relation carries no link to its template. The printing code finds it through the
  // relation's name, so both must be called "item" for the template heading to appear.
  knowledge_base.template_definitions.insert(tmpl);
  rel* item = add_relation("item");
  // In list order: 4 and 5 share the multi-field heading, 3 interrupts it,
  // so 6 gets it again.
  fld* values = nullptr;
  // Pushed back to front, which gives the list 4, 5, 3, 6. The heading depends on the slot of the
  // field just before: 5 finds b again and prints none, 3 changes the remembered slot to c, and 6
  // then differs from it.
  values = push_fld(values, 6, "w", 1);
  values = push_fld(values, 3, "z", 1);
  values = push_fld(values, 5, "y", 1);
  values = push_fld(values, 4, "x", 2);
  item->field_values = values;
  relation_summary(relations_);
  EXPECT_EQ(sink_.take(),
            "\n\n===============  RELATION/TEMPLATE SUMMARY  ==============="
            "\n\n\n-----------------------------------------------------------\n"
            "   TEMPLATE NAME: item"
            "\n-----------------------------------------------------------"
            "\n\nThe following literal values were used:"
            "\n   In multi-field <b>\n\tx (2 times)\n\ty (1 times)"
            "\n   In field <c>\n\tz (1 times)"
            "\n   In multi-field <b>\n\tw (1 times)");
}

// The only slot covers position 2, so position 7 finds none and falls back to the numbered
// heading, although the relation has a template.
TEST_F(SummariesTest, TemplatePositionWithoutSlotUsesFieldNumber) {
  def_tmp* tmpl = alloc_def_tmp();
  tmpl->name = "point";
  tmpl->field_count = 2;
  tmpl->slots = alloc_def_slot();
  tmpl->slots->name = "x";
  tmpl->slots->position = 2;
  tmpl->slots->min_elements = tmpl->slots->max_elements = 1;
  knowledge_base.template_definitions.insert(tmpl);
  rel* point = add_relation("point");
  point->field_values = push_fld(push_fld(nullptr, 7, "far", 1), 2, "1", 3);
  relation_summary(relations_);
  EXPECT_EQ(sink_.take(),
            "\n\n===============  RELATION/TEMPLATE SUMMARY  ==============="
            "\n\n\n-----------------------------------------------------------\n"
            "   TEMPLATE NAME: point"
            "\n-----------------------------------------------------------"
            "\n\nThe following literal values were used:"
            "\n   In field <x>\n\t1 (3 times)"
            "\n   In field 7:\n\tfar (1 times)");
}

// Only a count of exactly 1 takes the singular; 0 and 2 both print "arguments". "another" is
// inserted second but sorts first, and having no callers it prints its heading alone. Unlike a
// relation's rule references, these lines are not indented.
TEST_F(SummariesTest, ExternalCallsByArgumentCount) {
  rule* r1 = add_rule("r1");
  rule* r2 = add_rule("r2");
  ex* f = alloc_ex();
  f->name = "helper";
  f->lhs_refs = push_rr(nullptr, r1, 1);
  f->rhs_refs = push_rr(push_rr(nullptr, r1, 0), r2, 2);
  externals_.insert(f);
  ex* g = alloc_ex();
  g->name = "another";
  externals_.insert(g);
  external_summary(externals_);
  EXPECT_EQ(sink_.take(),
            "\n\n================ EXTERNAL FUNCTIONS SUMMARY ==============="
            "\n\n----- FUNCTION: another -----"
            "\n\n----- FUNCTION: helper -----"
            "\n\nAppears on the LHS of the following rules:"
            "\nr1  (1 argument)"
            "\n\nAppears on the RHS of the following rules:"
            "\nr2  (2 arguments)"
            "\nr1  (0 arguments)");
}

// The first field sets some members and the second only its position, so the second also pins the
// values a new definition starts with: all kinds allowed, both range flags 0 and a range of -1000
// to 1000. The maximum of 10000 fields is likewise never set here.
TEST_F(SummariesTest, DefrelationDump) {
  def_rel* definition = alloc_def_rel();
  definition->name = "order";
  definition->file = "defs.qrl";
  definition->min_fields = 2;
  def_fld* first = alloc_def_fld();
  first->position = 2;
  first->string_ok = 0;
  first->allowed_words = alloc_wl();
  first->allowed_words->value = "red";
  first->allowed_words->next = alloc_wl();
  first->allowed_words->next->value = "blue";
  first->allowed_numbers = alloc_nl();
  // 2.5 is exact in a float, so widening it to double for %f prints 2.500000 with no stray digits.
  first->allowed_numbers->value = 2.5f;
  first->min_set = 1;
  first->range_min = 0.0f;
  def_fld* second = alloc_def_fld();
  second->position = 3;
  first->next = second;
  definition->fields = first;
  definitions_.insert(definition);
  defrelation_summary(definitions_);
  EXPECT_EQ(sink_.take(),
            "\n\n=================== Defrelation SUMMARY =================="
            "\n\nINFO FOR Defrelation: order\nFrom file    : defs.qrl"
            "\nMax number fields: 10000   Min number fields: 2"
            "\n\nFor Field 2 words: 1 strings: 0 numbers: 1"
            "\nAllowed strings: pointer is null"
            "\nAllowed words: red blue "
            "\nAllowed numbers: 2.500000 "
            "\nRANGE min set: 1 min value 0.000000 max set 0 max value 1000.000000"
            "\n\nFor Field 3 words: 1 strings: 1 numbers: 1"
            "\nAllowed strings: pointer is null"
            "\nAllowed words: pointer is null"
            "\nAllowed numbers: pointer is null"
            "\nRANGE min set: 0 min value -1000.000000 max set 0 max value 1000.000000");
}

// Both gates need trace and verbose together. The loop holds trace at 1 and varies verbose, then
// the exact lines are compared for a relation with a trace record and for one without.
TEST_F(SummariesTest, TraceLinesOnlyWithTraceAndVerbose) {
  add_rule("r1");
  add_relation("seen");
  add_relation("unseen");
  a_rel* traced = alloc_a_rel();
  traced->name = "seen";
  traced->asserted = 4;
  traced->retracted = 1;
  traced->max_existing = 3;
  knowledge_base.trace_relations.insert(traced);
  a_rule* fired = alloc_a_rule();
  fired->name = "a-rule-name-that-is-much-longer-than-fifty-four-characters";
  fired->fired = 2;
  fired->activated = 3;
  fired->deactivated = 1;
  knowledge_base.trace_rules = fired;

  for (int verbose = 0; verbose <= 1; ++verbose) {
    settings.analyze_trace = 1;
    settings.verbose = static_cast<int16_t>(verbose);
    // The trace list is passed on both rounds, so its absence from the output at verbose 0 comes
    // from the setting and not from an empty list.
    rule_summary(rules_, knowledge_base.trace_rules);
    relation_summary(relations_);
    std::string out = sink_.take();
    bool dribble = out.find("Dribble file rule summary") != std::string::npos;
    bool traced_lines = out.find("In the dribble file") != std::string::npos;
    EXPECT_EQ(dribble, verbose == 1);
    EXPECT_EQ(traced_lines, verbose == 1);
  }

  settings.analyze_trace = 1;
  settings.verbose = 1;
  // Called directly, this prints without looking at the settings; the gate sits in rule_summary.
  // The name is cut at 54 characters, after "charac".
  dribble_rule_summary(knowledge_base.trace_rules);
  EXPECT_EQ(sink_.take(),
            "\n\n===================== Dribble file rule summary ====================\n"
            "Rule                                                    Times  Times  Times\n"
            "Names                                                   Fired  Acti   Deact\n"
            "                                                               vated  ivated\n"
            "-----                                                   -----  -----  ------\n"
            "a-rule-name-that-is-much-longer-than-fifty-four-charac      2      3      1\n");
  relation_summary(relations_);
  EXPECT_EQ(sink_.take(),
            "\n\n===============  RELATION/TEMPLATE SUMMARY  ==============="
            "\n\n\n-----------------------------------------------------------\n"
            "   RELATION NAME: seen"
            "\n-----------------------------------------------------------"
            "\n\nIn the dribble file, this relation was "
            "\n   Asserted      4 times"
            "\n   Retracted     1 times"
            "\n   A max of      3 facts with this relation existed at one time"
            "\n\n\n-----------------------------------------------------------\n"
            "   RELATION NAME: unseen"
            "\n-----------------------------------------------------------"
            "\n\nIn the dribble file, this relation was never asserted or retracted");
}

// Lines built piece by piece print exactly what their printf formats print,
// for names shorter than, as long as and longer than their cuts and pads,
// and for counts wider than their columns.
TEST_F(SummariesTest, LinesMatchTheirPrintfForms) {
  // The lengths sit on the limits in use: 25 pads the deffacts file, 40 cuts function and rule
  // names, 43 pads the deffacts name, 54 cuts and pads the dribble name, and 61 exceeds them all.
  const std::string names[] = {"", "n", std::string(25, 'c'), std::string(40, 'd'),
                               std::string(43, 'e'), std::string(54, 'f'),
                               std::string(61, 'g')};
  // 99999 just fills a five-wide column and 123456 overflows it while just filling a six-wide one.
  // The lowest value is written as a subtraction because 2147483648 does not fit an int.
  const int32_t counts[] = {0, 1, -1, 2, 99999, 123456, 2147483647, -2147483647 - 1};
  settings.analyze_trace = 1;
  settings.verbose = 1;
  for (const std::string& name : names) {
    for (int32_t count : counts) {
      SCOPED_TRACE(testing::Message() << "name " << name.size() << " count " << count);
      // Value-initialised, so its next pointer is null and it forms a list of one. It lives on the
      // stack and must not be handed to a release function.
      fb block{};
      block.name = name.c_str();
      block.file = name.c_str();
      block.fact_count = count;
      deffacts_summary(&block);
      EXPECT_EQ(sink_.take(),
                "\n\n===================== DEFFACTS SUMMARY ===================="
                "\n  Name                                      # of facts  File" +
                    format_text("\n  %-43s  %6d   %-25s", name.c_str(), count, name.c_str()) +
                    "\n\n");

      a_rule traced_rule{};
      traced_rule.name = name.c_str();
      traced_rule.fired = count;
      // The negative divisor flips the sign, so one row mixes positive and negative numbers. The
      // lowest count gives 715827882, which fits; dividing it by -1 would overflow.
      traced_rule.activated = count / -3;
      traced_rule.deactivated = count / 7;
      dribble_rule_summary(&traced_rule);
      std::string dribble = sink_.take();
      std::string row = format_text("%-54.54s  %5d  %5d  %5d\n", name.c_str(), count,
                                    count / -3, count / 7);
      // Stops the test if the output is shorter than the row, since the unsigned subtraction below
      // would then wrap around.
      ASSERT_GE(dribble.size(), row.size());
      EXPECT_EQ(dribble.substr(dribble.size() - row.size()), row);

      a_rel* traced = alloc_a_rel();
      traced->name = "traced";
      traced->asserted = count;
      traced->retracted = count / 10;
      traced->max_existing = count / -2;
      knowledge_base.trace_relations.insert(traced);
      print_traced_relation("traced");
      EXPECT_EQ(sink_.take(),
                "\n\nIn the dribble file, this relation was " +
                    format_text("\n   Asserted  %5d times", count) +
                    format_text("\n   Retracted %5d times", count / 10) +
                    format_text("\n   A max of  %5d facts with this relation existed at one time",
                                count / -2));
      // Released on each round so that the next lookup of "traced" meets that round's counts and
      // not these.
      release_trace_relations(knowledge_base.trace_relations);

      rule* caller = alloc_rule();
      caller->name = name.c_str();
      ex* function = alloc_ex();
      function->name = name.c_str();
      function->lhs_refs = push_rr(nullptr, caller, count);
      NameTree<ex> functions;
      functions.insert(function);
      external_summary(functions);
      // Argument counts keep their sign: -1 prints as "(-1 arguments)", with no multi-field form
      // as in relation references.
      std::string call = count == 1 ? format_text("\n%.40s  (1 argument)", name.c_str())
                                    : format_text("\n%.40s  (%d arguments)", name.c_str(), count);
      EXPECT_EQ(sink_.take(),
                "\n\n================ EXTERNAL FUNCTIONS SUMMARY ===============" +
                    format_text("\n\n----- FUNCTION: %.40s -----", name.c_str()) +
                    "\n\nAppears on the LHS of the following rules:" + call);
      release_external_tree(functions);
      // This rule was never put into the fixture's tree, so TearDown would not reach it.
      release_rule(caller);
    }
  }
}

// Names arriving in sorted order make the trees chains; the walks must not
// recurse through them.
TEST_F(SummariesTest, SortedChainsOfManyNames) {
  constexpr int kCount = 200000;
  // Sized once up front. The records point into these strings, and growing the vector could move
  // them and leave the pointers dangling.
  std::vector<std::string> names(kCount);
  for (int i = 0; i < kCount; ++i) {
    // Seven digits with leading zeros make name order equal number order, so each insertion lands
    // at the far end. Eight characters and the terminator fit the 16 bytes.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "n%07d", i);
    names[i] = buffer;
    add_rule(names[i].c_str());
    add_relation(names[i].c_str());
  }
  rule_summary(rules_, nullptr);
  std::string rules_out = sink_.take();
  EXPECT_LT(rules_out.find("n0000000"), rules_out.find("n0199999"));
  relation_summary(relations_);
  std::string relations_out = sink_.take();
  EXPECT_NE(relations_out.find("RELATION NAME: n0199999"), std::string::npos);
}

// Lines and blocks written straight into standard output's buffer print
// what the sink receives and flush where its separate pieces would, at
// every fill near the buffer's end, for the longest names and widest
// counts each line can hold.
TEST_F(SummariesTest, StandardOutputMatchesTheSinkPieceForPiece) {
  // Longer than each cut and pad in the lines printed here, so names take their full width.
  const std::string long_name(61, 'q');
  const int32_t extreme = -2147483647 - 1;
  rule* r = add_rule(long_name.c_str(), long_name.c_str());
  r->salience_set = 1;
  r->salience = -32768;
  r->pattern_count = r->action_count = r->retract_count = extreme;
  r->assert_count = r->ext_call_count = 2147483647;
  // A null file name, like the null rule and the null value below, must come out as "(null)" on
  // both output paths.
  add_rule("short", nullptr);
  fb* block = add_block(long_name.c_str(), extreme, long_name.c_str());
  rel* relation = add_relation(long_name.c_str());
  relation->fact_refs = push_fbr(push_fbr(nullptr, block, extreme), block, 2147483647);
  relation->lhs_refs = push_rr(push_rr(nullptr, r, extreme), r, 1);
  relation->assert_refs = push_rr(nullptr, r, 2147483647);
  relation->retract_refs = push_rr(push_rr(nullptr, r, 0), nullptr, 0);
  relation->field_values =
      push_fld(push_fld(nullptr, 2147483647, long_name.c_str(), extreme), extreme, nullptr, 7);
  add_relation("plain");
  // Run once into the sink and then once for each fill. It only reads the records, so the runs
  // print the same text.
  auto body = [this] {
    rule_summary(rules_, nullptr);
    relation_summary(relations_);
  };
  PieceSink pieces;
  set_output_sink(&pieces);
  body();
  // Removed before the runs on standard output, which must not be diverted to it, and before the
  // local sink goes out of scope.
  set_output_sink(nullptr);
  std::string shown;
  for (const std::string& piece : pieces.pieces) shown += piece;
  // Every piece meets the buffer's end at every offset.
  ASSERT_LT(shown.size(), kStdoutBufferSize / 2);
  std::vector<size_t> fills = {0, 77};
  // Starts where the output exactly fills the remaining space and ends with the buffer already
  // full. Each step moves the buffer's end one byte through the text; fills 0 and 77 cover the
  // case where the end is not reached.
  for (size_t fill = kStdoutBufferSize - shown.size(); fill <= kStdoutBufferSize; ++fill)
    fills.push_back(fill);
  for (size_t fill : fills) {
    StdoutRun out = run_on_stdout(fill, body);
    EXPECT_EQ(out.handed_on, flushed_before_end(fill, pieces.pieces)) << "fill " << fill;
    EXPECT_EQ(out.text, std::string(fill, '.') + shown) << "fill " << fill;
  }
}

}  // namespace
