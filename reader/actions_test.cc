/*
 * Feeds short texts to check_fact_head and parse_actions and compares results, messages and rule
 * counts with tables. Both tests pair each keyword with names that share its first letters, so a
 * comparison by prefix would fail them. The fixture gives each test an empty block stack, fresh
 * variables and a current rule.
 */
#include "reader/actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/defrule.h"
#include "reader/variables.h"
#include "store/symbol.h"
#include "verify/check_fixture.h"

namespace {

using Messages = std::vector<std::string>;

// Owns the rules it hands out: they are not in the knowledge base's tree, so TearDown releases
// them.
class ActionsTest : public CheckTest {
 protected:
  void SetUp() override {
    CheckTest::SetUp();
    // Keeps the checks against defrelations from adding messages of their own to the expected
    // ones.
    settings.verify_with_defrelations = 0;
    reset_rule_variables();
    reset_blocks();
    current_rule = new_rule();
  }
  void TearDown() override {
    // Cleared before the rules are released, so it never points at a freed one.
    current_rule = nullptr;
    reset_blocks();
    reset_rule_variables();
    for (rule* r : rules_) release_rule(r);
    rules_.clear();
    CheckTest::TearDown();
  }

  // A rule named r, released at the end of the test.
  rule* new_rule() {
    rule* r = alloc_rule();
    r->name = add_symbol("r")->text;
    rules_.push_back(r);
    return r;
  }

 private:
  std::vector<rule*> rules_;
};

// The first element of a fact: the connectives are refused by their whole
// names only, words sharing their first letters are relation names.
TEST_F(ActionsTest, FactHeadRefusesConnectivesByTheirWholeNames) {
  // The texts start after the fact's "(", where check_fact_head is called.
  struct Case {
    const char* text;
    int context;
    int16_t result;
    Messages messages;
    const char* head;  // the current token after a head is accepted
  };
  // Messages begin with E for an error or W for a warning. The quoted "not" is accepted because it
  // is a STRING, not a WORD.
  const Case cases[] = {
      {"not (a))", kDeffactsContext, -1,
       {"E 'not' not allowed in a deffacts or assert."}, nullptr},
      {"or a b)", kAssertContext, -1,
       {"E 'or' not allowed in a deffacts or assert."}, nullptr},
      {"and a)", kDeffactsContext, -1,
       {"E 'and' not allowed in a deffacts or assert."}, nullptr},
      {"test a)", kAssertContext, -1,
       {"E 'test' not allowed in a deffacts or assert."}, nullptr},
      {"notice 1)", kDeffactsContext, 0, {}, "notice"},
      {"no 1)", kDeffactsContext, 0, {}, "no"},
      {"o 1)", kAssertContext, 0, {}, "o"},
      {"ore 1)", kAssertContext, 0, {}, "ore"},
      {"an 1)", kDeffactsContext, 0, {}, "an"},
      {"android 1)", kDeffactsContext, 0, {}, "android"},
      {"t 1)", kAssertContext, 0, {}, "t"},
      {"tests 1)", kAssertContext, 0, {}, "tests"},
      {"\"not\" 1)", kDeffactsContext, 0, {}, "\"not\""},
      {"7 1)", kDeffactsContext, 0, {}, "7"},
      {"?x 1)", kDeffactsContext, -1,
       {"E Variables or wildcards not allowed in a deffacts."}, nullptr},
  };
  for (const Case& c : cases) {
    // Rejected heads must consume their fact, but only the result and messages are compared.
    feed(c.text);
    EXPECT_EQ(c.result, check_fact_head(c.context)) << c.text;
    EXPECT_EQ(c.messages, take_messages()) << c.text;
    if (c.head != nullptr) {
      EXPECT_STREQ(c.head, current_token.text) << c.text;
    }
  }
}

// Actions are told apart by their whole names: a name that only starts like
// an action keyword is a call of an external function.
TEST_F(ActionsTest, ActionsAreToldApartByTheirWholeNames) {
  // In the order of the rule's fields read below; calls is ext_call_count.
  struct Counts {
    int32_t actions, asserts, retracts, calls, ifs, whiles;
    bool operator==(const Counts&) const = default;
  };
  struct Case {
    const char* text;
    Counts counts;
    Messages messages;
  };
  // Each text ends with one more ")" than its action needs, which closes the rule and ends
  // parse_actions. The load row expects no call because load is built in, and bind counts as 2
  // actions.
  const Case cases[] = {
      {"(assert (f 1)))", {1, 1, 0, 0, 0, 0}, {}},
      {"(assertion 1))", {1, 0, 0, 1, 0, 0}, {}},
      {"(retract 1))", {1, 0, 1, 0, 0, 0},
       {"W Retracting a fact by using the index number."}},
      {"(retracts 1))", {1, 0, 0, 1, 0, 0}, {}},
      {"(if (> 1 0) then (assert (f 1))))", {1, 1, 0, 0, 1, 0}, {}},
      {"(iffy 1))", {1, 0, 0, 1, 0, 0}, {}},
      {"(while (> 1 0) do (assert (f 1))))", {1, 1, 0, 0, 0, 1}, {}},
      {"(whiles 1))", {1, 0, 0, 1, 0, 0}, {}},
      {"(bind ?x 1))", {2, 0, 0, 0, 0, 0}, {}},
      {"(binding 1))", {1, 0, 0, 1, 0, 0}, {}},
      {"(str_assert x))", {1, 1, 0, 0, 0, 0},
       {"W str_assert used, assertion lists may be incomplete."}},
      {"(string_assert x))", {1, 1, 0, 0, 0, 0},
       {"W str_assert used, assertion lists may be incomplete."}},
      {"(str_asserts x))", {1, 0, 0, 1, 0, 0}, {}},
      {"(load-facts x))", {1, 1, 0, 0, 0, 0},
       {"W load-facts used, assertion lists may be incomplete."}},
      {"(load 1))", {1, 0, 0, 0, 0, 0}, {}},
      {"(modifier 1))", {1, 0, 0, 1, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    // A new rule per case, so counts start from zero; current_rule must be the same one, because
    // external calls are recorded against it.
    rule* r = new_rule();
    current_rule = r;
    reset_rule_variables();
    feed(c.text);
    EXPECT_EQ(0, parse_actions(r)) << c.text;
    Counts counts{r->action_count, r->assert_count, r->retract_count,
                  r->ext_call_count, r->if_count, r->while_count};
    EXPECT_EQ(c.counts, counts) << c.text;
    EXPECT_EQ(c.messages, take_messages()) << c.text;
  }
}

}  // namespace
