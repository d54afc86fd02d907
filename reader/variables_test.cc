/*
 * Drives the reader's variable bookkeeping by hand, without reading whole rules, and compares the
 * exact message text and the lists left behind. A helper puts a variable name in the current token
 * or feeds the scanner, calls one reader function, and the test then takes the messages gathered
 * since the last take. Variables live in two lists of the knowledge base, one for facts and one
 * for values, which last for one rule. The closing tests go through the field scanner with
 * relation definitions switched on, to check negated variables.
 */
#include "reader/variables.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "reader/actions.h"
#include "reader/defrule.h"
#include "reader/fields.h"
#include "store/symbol.h"
#include "verify/check_fixture.h"

namespace {

// Gives each test an empty rule named r1 as the current rule, with no variables and no open
// blocks. Definition checking is switched off here; NegationTest turns it on again.
class VariablesTest : public CheckTest {
 protected:
  void SetUp() override {
    CheckTest::SetUp();
    settings.verify_with_defrelations = 0;
    the_rule = alloc_rule();
    the_rule->name = add_symbol("r1")->text;
    current_rule = the_rule;
    reset_rule_variables();
    reset_blocks();
  }
  // Undoes SetUp while the base fixture is still up: block and variable state goes first, and
  // current_rule is cleared before the rule is released, so it does not point at freed memory.
  void TearDown() override {
    reset_blocks();
    reset_rule_variables();
    current_rule = nullptr;
    release_rule(the_rule);
    CheckTest::TearDown();
  }

  // Makes name the current token, as the scanner leaves a variable.
  static void at(const char* name, int kind = TK_SINGLE_VAR) {
    current_token.kind = static_cast<int16_t>(kind);
    current_token.text = add_symbol(name)->text;
  }

  // Records one occurrence in a pattern. not_ordinal numbers the not that encloses it, 0 meaning
  // outside; the 1 passed before it is what the occurrence adds to the variable's count.
  void bind(const char* name, int32_t not_ordinal = 0,
            int kind = TK_SINGLE_VAR) {
    at(name, kind);
    note_pattern_variable(nullptr, nullptr, kind, 0, 1, not_ordinal, kNoField,
                          0);
  }

  void use(const char* name, int32_t not_ordinal = 0,
           int kind = TK_SINGLE_VAR) {
    // The note functions are not given the name, they take it from the current token, so the token
    // has to be set before the call.
    at(name, kind);
    note_action_variable(kind, 0, not_ordinal, kNoField, nullptr, nullptr);
  }

  // Binds a fact variable to a pattern of relation.
  var* bind_fact(const char* name, rel* relation, int inside_or = 0) {
    // Registration reads the arrow and the parenthesis from the input, so each call needs a feed
    // of its own.
    feed("<- (");
    var* accepted = nullptr;
    // The result 0 says that the two tokens were read, not that the binding was accepted: a
    // refused name also gives 0, and shows itself by leaving accepted null.
    EXPECT_EQ(register_fact_variable(name, inside_or, &accepted), 0);
    // The relation is filled in by hand here; retractions of the variable are later recorded in
    // this relation's retract_refs.
    if (accepted != nullptr) accepted->relation = relation;
    return accepted;
  }

  // Returns the same relation for repeated calls with one name, creating and inserting it the
  // first time. Records therefore pile up on a relation shared between steps of a test.
  rel* relation(const char* name) {
    rel* r = knowledge_base.relation_tree.find(add_symbol(name)->text);
    if (r != nullptr) return r;
    r = alloc_rel();
    r->name = add_symbol(name)->text;
    knowledge_base.relation_tree.insert(r);
    return r;
  }

  static int count_refs(const rr* list) {
    int n = 0;
    for (; list != nullptr; list = list->next) ++n;
    return n;
  }

  rule* the_rule = nullptr;
};

TEST_F(VariablesTest, FactBindings) {
  rel* a = relation("a");
  var* f = bind_fact("f", a);
  ASSERT_NE(f, nullptr);
  // -1 marks a fact variable that has not been retracted yet; a retraction outside of blocks
  // changes it to -2, as BindIsNotAUse checks.
  EXPECT_EQ(f->retract_block, -1);
  EXPECT_EQ(bind_fact("f", a), nullptr);
  EXPECT_EQ(take_messages(),
            std::vector<std::string>{"E Variable <f> bound to more than one fact."});
  // Each branch of an or may bind the same fact variable.
  EXPECT_EQ(bind_fact("f", a, 1), f);
  bind("v");
  EXPECT_EQ(bind_fact("v", a, 1), nullptr);
  EXPECT_EQ(take_messages(),
            std::vector<std::string>{
                "E Variable <v> bound to both a fact and a value."});
  // A missing "<-" or "(" gives -1 without a message.
  var* accepted = f;
  // The first token is not an arrow, so reading stops after x and the parenthesis is still
  // waiting. accepted starts out as f, which makes the null check prove that a failed call clears
  // it.
  feed("x (");
  EXPECT_EQ(register_fact_variable("g", 0, &accepted), -1);
  EXPECT_EQ(accepted, nullptr);
  EXPECT_EQ(next_text(), "(");
  // Here the arrow is right and the second token is wrong: both are consumed, and the next token
  // read is the one after them.
  feed("<- x next");
  EXPECT_EQ(register_fact_variable("g", 0, &accepted), -1);
  EXPECT_EQ(next_text(), "next");
  EXPECT_EQ(find_fact_variable("g"), nullptr);
  EXPECT_TRUE(take_messages().empty());
}

TEST_F(VariablesTest, OccurrenceMessages) {
  bind_fact("f", relation("a"));
  bind("f");
  use("f");
  use("nobody");
  at("nobody");
  // These arguments make it a pattern occurrence that needs an earlier binding. Its message ends
  // in a period, while the one from use ends in an exclamation mark, so the two cannot be mixed up
  // below.
  note_pattern_variable(nullptr, nullptr, TK_SINGLE_VAR, 2, 1, 0, kNoField, 1);
  // m is first bound as a multi-field variable, so the two single-field occurrences that follow
  // are both errors. They are still counted, which gives 1 + 2 = 3 occurrences at the end.
  bind("m", 0, TK_MULTI_VAR);
  bind("m");
  use("m");
  EXPECT_EQ(take_messages(),
            (std::vector<std::string>{
                "E Variable <f> bound to both a fact and a value.",
                "E Variable <f> bound to both a fact and a value.",
                "E Variable <nobody> used before being bound!",
                "E Variable <nobody> used before being bound.",
                "E Variable <m> bound to both single and multiple fields.",
                "E Variable <m> bound to both single and multiple fields.",
            }));
  // An occurrence that fails for want of a binding must not create the variable, or later uses
  // would pass unnoticed.
  EXPECT_EQ(find_value_variable("nobody"), nullptr);
  EXPECT_EQ(find_value_variable("m")->occurrences, 3);
}

// x belongs to not number 1. The bind with 0 gives the first message, the bind and the use in not
// 2 give the second and third, which differ in spacing, and the use with 0 gives the error. The
// repeated bind and the last use, both in not 1, add nothing.
TEST_F(VariablesTest, VariablesBoundInsideANot) {
  the_rule->not_count = 1;
  bind("x", 1);
  bind("x", 1);  // inside the same not: fine
  bind("x", 0);
  the_rule->not_count = 2;
  bind("x", 2);
  use("x", 2);
  use("x", 0);
  the_rule->not_count = 1;
  use("x", 1);  // the not that bound it
  EXPECT_EQ(take_messages(),
            (std::vector<std::string>{
                "W Variable <x> : Can only use variables bound in a not "
                "inside that not.",
                "W  Variable <x> bound inside a not is not constrained by\n"
                "        the previous NOT pattern(s) ",
                "W Variable <x> bound inside a not is not constrained by\n"
                " the previous NOT pattern(s)",
                "E Undefined variable <x> referenced on rhs of rule",
            }));
}

// b occurs twice with a count of 0 and is still reported as unused. twice was bound with a count
// of 1 and then used, so it is not reported, and gone escapes its warning because it was
// retracted.
TEST_F(VariablesTest, BindIsNotAUse) {
  at("b");
  note_pattern_variable(nullptr, nullptr, TK_SINGLE_VAR, 0, 0, 0, kNoField, 0);
  at("b");
  note_pattern_variable(nullptr, nullptr, TK_SINGLE_VAR, 0, 0, 0, kNoField, 0);
  bind("once");
  bind("twice");
  use("twice");
  rel* a = relation("a");
  bind_fact("kept", a);
  var* gone = bind_fact("gone", a);
  note_retraction("gone", the_rule, 0);
  ASSERT_EQ(gone->retract_block, -2);
  // Reports the leftovers and also empties both lists and the lookup, so a name from this rule
  // cannot be found afterwards.
  finish_rule_variables();
  // Newest first: fact variables, then value variables.
  EXPECT_EQ(take_messages(),
            (std::vector<std::string>{
                "W Fact bound to <kept>, but not retracted.",
                "W Variable <once> bound, but not used.",
                "W Variable <b> bound, but not used.",
            }));
  EXPECT_EQ(knowledge_base.fact_variables, nullptr);
  EXPECT_EQ(knowledge_base.value_variables, nullptr);
  EXPECT_EQ(find_value_variable("twice"), nullptr);
}

// Retractions of one fact variable among if, else and while blocks:
// R retract, I if, E else, W while, C close the innermost if or while.
struct RetractCase {
  const char* steps;
  std::vector<std::string> messages;
  // Length of the relation's retract_refs at the end. A retraction that draws the multiple error
  // is not recorded, one that draws a warning is: IRERRC has three retractions and one such error,
  // so 2 remain.
  int recorded;
};

TEST_F(VariablesTest, RetractionClasses) {
  const std::string multiple =
      "E Multiple retraction/modication of variable f.";
  const std::string possible =
      "W Possible multiple retraction/modication. of variable f";
  const std::string both =
      "W Variable <f> retracted/modified in both if and else.";
  // Nesting decides the class. In IRIRCC the outer if has already retracted when the inner one
  // does, an error; in IIRCRC the inner if may have been skipped, so it is only possible; in
  // IIRCERC the two lie in opposite branches and nothing is said.
  const std::vector<RetractCase> cases = {
      {"R", {}, 1},
      {"RR", {multiple}, 1},
      {"IRERC", {both}, 2},
      {"IRCR", {possible}, 2},
      {"RIRC", {multiple}, 1},
      {"IRIRCC", {multiple}, 1},
      {"IIRCRC", {possible}, 2},
      {"IIRCERC", {}, 2},
      {"IRCIRC", {possible}, 2},
      {"IRRC", {multiple}, 1},
      {"IERRC", {multiple}, 1},
      {"WRCR", {possible}, 2},
      {"IRERRC", {both, multiple}, 2},
      // An else-if chain: each branch excludes the others.
      {"IREIRCC", {both}, 2},
      {"IREIRERCC", {both, both}, 3},
      {"IREIIRCCC", {both}, 2},
  };
  for (const RetractCase& c : cases) {
    SCOPED_TRACE(c.steps);
    // The variable f of the case before is still bound; without this reset the next bind_fact
    // would be refused as a second binding.
    reset_rule_variables();
    reset_blocks();
    // The relation is named after the steps, which differ from case to case, so its retract_refs
    // starts empty and the count belongs to this case alone.
    rel* a = relation(c.steps);
    bind_fact("f", a);
    for (const char* s = c.steps; *s != '\0'; ++s) {
      switch (*s) {
        case 'R': note_retraction("f", the_rule, 0); break;
        case 'I': open_block(BLOCK_IF); break;
        // The else is opened while its if is still open, with no close between them. One C then
        // ends the pair, which is why IRERC holds a single C.
        case 'E': open_block(BLOCK_ELSE); break;
        case 'W': open_block(BLOCK_WHILE); break;
        case 'C': close_block(); break;
      }
    }
    EXPECT_EQ(take_messages(), c.messages);
    EXPECT_EQ(count_refs(a->retract_refs), c.recorded);
    if (a->retract_refs != nullptr) {
      EXPECT_EQ(a->retract_refs->rule, the_rule);
    }
  }
}

// A value variable and an unknown name are treated alike, as no fact. The last argument picks the
// wording: 0 for retract, 1 for modify.
TEST_F(VariablesTest, RetractingWhatIsNoFact) {
  bind("v");
  note_retraction("v", the_rule, 0);
  note_retraction("nothing", the_rule, 1);
  EXPECT_EQ(take_messages(),
            (std::vector<std::string>{"E Attempted to retract unbound fact.",
                                      "E Attempted to modify unbound fact."}));
}

TEST_F(VariablesTest, ListsStartEmptyForEachConstruct) {
  bind("x");
  bind_fact("f", relation("a"));
  reset_rule_variables();
  use("x");
  note_retraction("f", the_rule, 0);
  EXPECT_EQ(take_messages(),
            (std::vector<std::string>{"E Variable <x> used before being bound!",
                                      "E Attempted to retract unbound fact."}));
  // The run reset releases the lists and forgets their indexes.
  bind("y");
  bind_fact("g", relation("b"));
  reset_knowledge_base();
  EXPECT_EQ(find_value_variable("y"), nullptr);
  EXPECT_EQ(find_fact_variable("g"), nullptr);
  bind("y");
  EXPECT_NE(find_value_variable("y"), nullptr);
}

// Guards against a lookup that walks the list. With 100000 names such a walk would take about 5
// billion steps for the binds alone, while indexed lookups stay far below the time limit.
TEST_F(VariablesTest, ManyVariablesStayLinear) {
  const int n = 100000;
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back("v" + std::to_string(i));
  auto start = std::chrono::steady_clock::now();
  for (const std::string& name : names) bind(name.c_str());
  for (const std::string& name : names) use(name.c_str());
  // The input is fed in one piece, and each registration below takes one arrow and parenthesis
  // from it.
  std::string arrows;
  for (int i = 0; i < n; ++i) arrows += "<- ( ";
  feed(arrows);
  // The prefix turns v0 into fv0, so no fact variable shares a name with a value variable, which
  // would raise an error. Null is passed since the accepted variable is not needed.
  for (int i = 0; i < n; ++i)
    ASSERT_EQ(register_fact_variable(("f" + names[i]).c_str(), 0, nullptr), 0);
  double seconds = std::chrono::duration<double>(
                       std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 20.0);
  EXPECT_TRUE(take_messages().empty());
  EXPECT_EQ(find_value_variable("v77")->occurrences, 2);
  // New variables go to the front of the list, so the last one bound is its head.
  EXPECT_EQ(knowledge_base.value_variables->name, std::string("v99999"));
}

// A name of 60 bytes that starts with tag, so that each case has its own.
std::string long_name(const std::string& tag) { return tag + std::string(60 - tag.size(), 'n'); }

struct CutCase {
  const char* tag;
  // Receives the long name and must leave exactly one message behind, the one described by the
  // fields below.
  std::function<void(const char*)> act;
  const char* before;  // the message up to the name
  size_t shown;        // bytes of the name shown
  const char* after;
};

// The messages differ in how much of a name they show: 40 or 50 bytes, or the whole 60. For the
// tag use, the 40 bytes are the tag and 37 times the letter n.
TEST_F(VariablesTest, LongNamesAreCutAsEachMessageCutsThem) {
  rel* a = relation("a");
  const std::vector<CutCase> cases = {
      {"use", [this](const char* n) { use(n); },
       "E Variable <", 40, "> used before being bound!"},
      {"neg",
       [this](const char* n) {
         at(n);
         note_pattern_variable(nullptr, nullptr, TK_SINGLE_VAR, 2, 1, 0, kNoField, 1);
       },
       "E Variable <", 40, "> used before being bound."},
      {"twice",
       [this, a](const char* n) {
         bind_fact(n, a);
         // Drops whatever the first registration reported, so that only the second one is
         // compared.
         take_messages();
         bind_fact(n, a);
       },
       "E Variable <", 50, "> bound to more than one fact."},
      {"valuefirst",
       [this, a](const char* n) {
         bind(n);
         bind_fact(n, a);
       },
       "E Variable <", 50, "> bound to both a fact and a value."},
      {"factfirst",
       [this, a](const char* n) {
         bind_fact(n, a);
         bind(n);
       },
       "E Variable <", 40, "> bound to both a fact and a value."},
      {"kinds",
       [this](const char* n) {
         bind(n);
         bind(n, 0, TK_MULTI_VAR);
       },
       "E Variable <", 40, "> bound to both single and multiple fields."},
      {"scope",
       [this](const char* n) {
         the_rule->not_count = 1;
         bind(n, 1);
         bind(n, 0);
         // The rule is shared by the cases, so the not count is put back for those that follow.
         the_rule->not_count = 0;
       },
       "W Variable <", 60, "> : Can only use variables bound in a not inside that not."},
      {"rhs",
       [this](const char* n) {
         the_rule->not_count = 1;
         bind(n, 1);
         use(n, 0);
         the_rule->not_count = 0;
       },
       "E Undefined variable <", 60, "> referenced on rhs of rule"},
      {"retract",
       [this, a](const char* n) {
         bind_fact(n, a);
         note_retraction(n, the_rule, 0);
         note_retraction(n, the_rule, 0);
       },
       "E Multiple retraction/modication of variable ", 40, "."},
      {"unused",
       [this](const char* n) {
         bind(n);
         finish_rule_variables();
       },
       "W Variable <", 40, "> bound, but not used."},
      {"kept",
       [this, a](const char* n) {
         bind_fact(n, a);
         finish_rule_variables();
       },
       "W Fact bound to <", 40, ">, but not retracted."},
  };
  for (const CutCase& c : cases) {
    // A tag must not be longer than 60 bytes: the padding length is an unsigned difference and
    // would wrap to a huge number.
    std::string name = long_name(c.tag);
    c.act(add_symbol(name.c_str())->text);
    std::string want = c.before + name.substr(0, c.shown) + c.after;
    EXPECT_EQ(take_messages(), std::vector<std::string>{want}) << c.tag;
    // Needed for the last cases above: finish_rule_variables would otherwise also report the
    // unused variables that earlier cases left bound.
    reset_rule_variables();
  }
}

TEST_F(VariablesTest, EachRuleFindsOnlyItsOwnVariables) {
  // Rules of growing size, each with names of its own and names shared
  // with the rule before: a name is found, also through a copy of its
  // text, exactly while its rule is read.
  for (int round = 0; round < 6; ++round) {
    int count = 3 << round;  // 3 to 96 names, past every table size
    std::vector<std::string> names;
    // Even positions get a name that carries the round, odd ones a shared name. Round 1 yields
    // r1_0, s1, r1_2, s3, r1_4 and s5, of which s1 was also in round 0.
    for (int i = 0; i < count; ++i)
      names.push_back((i % 2 ? "s" : "r" + std::to_string(round) + "_") + std::to_string(i));
    for (const std::string& n : names) bind(n.c_str());
    for (const std::string& n : names) {
      var* v = find_value_variable(n.c_str());
      ASSERT_NE(v, nullptr) << round << " " << n;
      EXPECT_EQ(v->name, std::string(n));
      // The temporary string has another address than the bound name, so this passes only if
      // lookup compares the text and not the pointer.
      EXPECT_EQ(find_value_variable(std::string(n).c_str()), v);
      EXPECT_EQ(find_fact_variable(n.c_str()), nullptr);
    }
    if (round > 0) {
      // Position 0 of the round before, a name that this round does not bind; finding it would
      // mean that an entry outlived its rule.
      std::string earlier = "r" + std::to_string(round - 1) + "_0";
      EXPECT_EQ(find_value_variable(earlier.c_str()), nullptr) << round;
    }
    EXPECT_EQ(find_value_variable("s999"), nullptr);
    EXPECT_TRUE(take_messages().empty()) << round;
    reset_rule_variables();
    // names[1] is s1 in every round, so a stale entry would be hit again by the next round's
    // binds.
    EXPECT_EQ(find_value_variable(names[1].c_str()), nullptr) << round;
  }
}

struct MatchCase {
  const char* negated;   // the negated field's definition
  const char* variable;  // the variable's accumulated definition
  // 1 when both sides allow the same one type and the same one value, else 0. A second type or
  // value on the variable's side leaves room for a match, so the result is 0.
  int expected;
};

// Definitions written as "types:values", types of w, s, n.
def_fld* definition(const char* text) {
  // The caller owns the result and gives it back with release_def_fld_list.
  def_fld* d = alloc_def_fld();
  std::string s = text;
  std::string types = s.substr(0, s.find(':'));
  // The text must hold a colon. Without one, the position wraps around to 0 and the whole text is
  // taken as types and as values.
  std::string values = s.substr(s.find(':') + 1);
  d->word_ok = types.find('w') != std::string::npos;
  d->string_ok = types.find('s') != std::string::npos;
  d->number_ok = types.find('n') != std::string::npos;
  size_t from = 0;
  // For red,blue the pieces are 0 to 3 and 4 to 8, and from = 9 ends the loop. With nothing after
  // the colon the loop does not run and the value lists stay empty.
  while (from < values.size()) {
    size_t to = values.find(',', from);
    if (to == std::string::npos) to = values.size();
    std::string v = values.substr(from, to - from);
    // A w among the types sends the values to the word list whatever else is allowed, so wn:5
    // holds the word 5 and no number.
    if (d->number_ok && !d->word_ok)
      d->allowed_numbers = add_listed_number(d->allowed_numbers, std::stof(v), 0);
    else if (d->string_ok && !d->word_ok)
      d->allowed_strings = add_listed_word(d->allowed_strings, v.c_str(), TK_STRING, 0);
    else
      d->allowed_words = add_listed_word(d->allowed_words, v.c_str(), TK_WORD, 0);
    from = to + 1;
  }
  return d;
}

TEST_F(VariablesTest, SingleValueMatch) {
  const std::vector<MatchCase> cases = {
      {"w:red", "w:red", 1},
      {"w:red", "w:blue", 0},
      {"w:red", "w:red,blue", 0},
      {"w:red", "w:", 0},
      {"w:red", "ws:red", 0},
      {"s:\"a\"", "s:\"a\"", 1},
      {"n:5", "n:5.0", 1},
      {"n:5", "n:6", 0},
      {"n:5", "wn:5", 0},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.negated) + " / " + c.variable);
    def_fld* a = definition(c.negated);
    def_fld* b = definition(c.variable);
    EXPECT_EQ(single_value_match(a, b), c.expected);
    release_def_fld_list(a);
    release_def_fld_list(b);
  }
  def_fld* none = definition(":");
  def_fld* b = definition("w:red");
  EXPECT_EQ(single_value_match(none, b), 0);
  EXPECT_EQ(single_value_match(b, nullptr), 0);
  // Messages are not taken inside the loop above, so this also checks that the table cases
  // reported nothing.
  EXPECT_EQ(take_messages(), std::vector<std::string>{"W  INTERNAL ERROR."});
  release_def_fld_list(none);
  release_def_fld_list(b);
}

// The negation check end to end over the field scanner, with definitions.
class NegationTest : public VariablesTest {
 protected:
  void SetUp() override {
    VariablesTest::SetUp();
    // Must follow the base SetUp, which sets this to 0.
    settings.verify_with_defrelations = 1;
  }
  // fields is the rest of a pattern after the relation name, with its closing parenthesis. The
  // name counts as field 1, so the first field given here is field 2.
  void pattern(const char* name, const char* fields) {
    feed(fields);
    TokenSource source = stream_source();
    scan_fields(relation(name), source, kPatternMode, 0, nullptr, 0);
  }
};

// x can only be red, from relation a. The two negated uses in b, which allows just red, can
// therefore not match and warn once each; c also allows blue and stays silent.
TEST_F(NegationTest, OnlyValueNegatedMayNotFire) {
  defrelation("a (field 2 (type WORD) (allowed-words red)))");
  defrelation("b (field 2 (type WORD) (allowed-words red)))");
  defrelation("c (field 2 (type WORD) (allowed-words red blue)))");
  // Discards messages from reading the definitions, so the later comparison sees those of the
  // patterns and the check.
  take_messages();
  pattern("a", "?x)");
  pattern("b", "~?x)");
  pattern("c", "~?x)");
  pattern("b", "~?x)");
  check_negated_variables(the_rule);
  // The list of negated occurrences is not emptied by the check as far as this test relies on it;
  // it is cleared here before being compared with null.
  empty_not_variables();
  EXPECT_EQ(take_messages(),
            (std::vector<std::string>{
                "W rule <r1> may not fire due to the negation of variable <x>.",
                "W rule <r1> may not fire due to the negation of variable <x>.",
            }));
  // The negated occurrences count as uses.
  EXPECT_EQ(find_value_variable("x")->occurrences, 4);
  EXPECT_EQ(knowledge_base.not_variables, nullptr);
}

// The first use of nodef gives the error about the relation, the second a warning about field 2.
// In relation a the negated x stands in field 3, past the one defined field.
TEST_F(NegationTest, NegatedUseOfUndefinedPlaces) {
  defrelation("a (field 2 (type WORD) (allowed-words red)))");
  take_messages();
  pattern("a", "?x)");
  pattern("nodef", "~?x)");
  pattern("a", "red ~?x)");
  pattern("nodef", "~?x)");
  EXPECT_EQ(take_messages(),
            (std::vector<std::string>{
                "E Relation <nodef> was referenced before it is defined.",
                "W field 3 is not defined.",
                "W field 2 is not defined.",
            }));
  // Negated occurrences in undefined places are not kept for the later check: the list is null
  // although nothing here has emptied it.
  EXPECT_EQ(knowledge_base.not_variables, nullptr);
}

}  // namespace
