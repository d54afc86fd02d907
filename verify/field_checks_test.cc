/*
 * Tests the literal and field-count checks by defining relations from source text, running checks
 * and comparing the exact messages in order. Expected messages start with W for a warning or E for
 * an error. Taking the messages also empties the store, so each comparison covers only what was
 * reported since the last one. Some tests also look into the stored definitions to see what
 * placeholders and learning left there.
 */
#include "verify/field_checks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "verify/check_fixture.h"

namespace {

using Messages = std::vector<std::string>;

class FieldChecksTest : public CheckTest {
 protected:
  // Checks one literal whose kind the scanner would give it.
  void check(const char* relation, int32_t position, const char* text) {
    feed(text);
    next_token(run.current_input);
    // The kind follows from how the text is written: red is a word, 7 a number and "red" in quotes
    // a string. A string keeps its quotes in the token text, which is why they appear in the
    // expected messages and lists.
    check_field_value(relation, current_token.kind, position, current_token.text);
  }

  // The text starts at the relation name, so it ends with one extra parenthesis that closes the
  // whole definition. Emptying the messages here shows that the definition itself was accepted
  // silently.
  void define(const std::string& rest) {
    ASSERT_EQ(0, defrelation(rest));
    ASSERT_EQ(Messages{}, take_messages());
  }
};

// The first call enters the placeholder and warns; the other three find it and stay silent. The
// count of 12 passes because the placeholder's maximum is 10000.
TEST_F(FieldChecksTest, UndefinedRelationWarnsOnceAndChecksNothing) {
  check("ghost", 2, "x");
  check_field_count("ghost", 12, 0);
  check("ghost", 3, "5");
  check_field_count("ghost", -2, 0);
  EXPECT_EQ(Messages{"W Relation <ghost> used prior to its definition."},
            take_messages());
  def_rel* r = relation("ghost");
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(0, r->origin);
  EXPECT_EQ(10000, r->max_fields);
  EXPECT_STREQ("rules.qrl", r->file);
}

TEST_F(FieldChecksTest, InitialFactGetsASilentPlaceholder) {
  check_field_count("initial-fact", 1, 0);
  EXPECT_EQ(Messages{}, take_messages());
  EXPECT_NE(nullptr, relation("initial-fact"));
}

TEST_F(FieldChecksTest, PlaceholderKeepsItsOwnCopyOfTheName) {
  std::string name = "transient";
  EXPECT_EQ(nullptr, require_def_rel(name.c_str()));
  // The assignment invalidates the pointer passed above, so the lookup below succeeds only if the
  // placeholder does not depend on the caller's buffer.
  name = "overwritten";
  EXPECT_NE(nullptr, relation("transient"));
  take_messages();
}

// Only field 3 has a record, so its number-only rule must not spread to positions 2 and 4.
TEST_F(FieldChecksTest, FieldWithoutDefinitionAcceptsEverything) {
  define("r (field 3 (type NUMBER)))");
  check("r", 2, "word");
  check("r", 2, "\"text\"");
  check("r", 2, "12");
  check("r", 4, "word");
  EXPECT_EQ(Messages{}, take_messages());
}

// Naming one type shuts out the others, and the message for a number also quotes the value and the
// relation.
TEST_F(FieldChecksTest, ValueOfADisallowedTypeIsAnError) {
  define("r (field 2 (type NUMBER)) (field 3 (type WORD)) (field 4 (type STRING)))");
  check("r", 2, "red");
  check("r", 2, "\"red\"");
  check("r", 3, "7");
  check("r", 4, "red");
  EXPECT_EQ((Messages{"E Used a WORD in field 2, which isn't allowed by defrelation.",
                      "E Used a STRING in field 2, which isn't allowed by defrelation.",
                      "E Used a NUMBER <7> in relation <r> field 3, which isn't "
                      "allowed by defrelation.",
                      "E Used a WORD in field 4, which isn't allowed by defrelation."}),
            take_messages());
  // A template goes through its own parser, which reads the fed text, and the message must then
  // name deftemplate as the definer.
  feed("t (field 2 (type NUMBER)))");
  ASSERT_EQ(0, parse_template_definition());
  check("t", 2, "red");
  EXPECT_EQ(Messages{"E Used a WORD in field 2, which isn't allowed by deftemplate."},
            take_messages());
}

TEST_F(FieldChecksTest, ValuesOutsideTheirListsAtTheirLevels) {
  define("r (field 2 (allowed-words red green) (allowed-strings \"a\")"
         " (allowed-numbers 5.0 7)))");
  check("r", 2, "red");
  check("r", 2, "\"a\"");
  // The list was written with 5.0, so this passes only because numbers are compared by value and
  // not by spelling.
  check("r", 2, "5");
  check("r", 2, "blue");
  check("r", 2, "\"b\"");
  check("r", 2, "6");
  EXPECT_EQ((Messages{"W Used a WORD <blue> in field 2 of r that is not in the "
                      "ALLOWED-WORDS list.",
                      "E Used a STRING (\"b\") in field 2 that is not in the "
                      "ALLOWED_STRINGS list.",
                      "E Used a NUMBER (6) in relation r field 2 that is not in "
                      "the ALLOWED_NUMBERS list."}),
            take_messages());
}

// Both ends of a range belong to it, and ?VARIABLE leaves its side open: field 3 takes -1e30 but
// refuses 1.
TEST_F(FieldChecksTest, RangeBoundsPassAndFail) {
  define("r (field 2 (range 5 10)) (field 3 (range ?VARIABLE 0))"
         " (field 4 (range 10 1)))");
  struct Case {
    int32_t position;
    const char* value;
    Messages messages;
  };
  const Case cases[] = {
      {2, "5", {}},
      {2, "10", {}},
      {2, "7.5", {}},
      {2, "3", {"E Used a value (3.000000) in field 2 smaller than range min (5.000000)."}},
      {2, "10.5",
       {"E Used a value (10.500000) in field 2 greater than range max (10.000000)."}},
      {3, "-1e30", {}},
      {3, "1", {"E Used a value (1.000000) in field 3 greater than range max (0.000000)."}},
      // A reversed range admits nothing and says so from both sides.
      {4, "5",
       {"E Used a value (5.000000) in field 4 greater than range max (1.000000).",
        "E Used a value (5.000000) in field 4 smaller than range min (10.000000)."}},
  };
  for (const Case& c : cases) {
    // Names the value in a failure message, since the rows share the same expectation line.
    SCOPED_TRACE(c.value);
    check("r", c.position, c.value);
    EXPECT_EQ(c.messages, take_messages());
  }
}

// These literals are beyond the range of a double as well as a float. As infinities they fail one
// bound each; a NaN would compare false with both bounds and pass unreported.
TEST_F(FieldChecksTest, HugeLiteralsAreInfiniteNotUndefined) {
  define("r (field 2 (range 0 10)))");
  check_field_value("r", TK_NUMBER, 2, "1e400");
  check_field_value("r", TK_NUMBER, 2, "-1e400");
  EXPECT_EQ((Messages{"E Used a value (inf) in field 2 greater than range max (10.000000).",
                      "E Used a value (-inf) in field 2 smaller than range min (0.000000)."}),
            take_messages());
}

TEST_F(FieldChecksTest, OtherKindsAreIgnored) {
  define("r (field 2 (type NUMBER)))");
  check_field_value("r", TK_SINGLE_VAR, 2, "x");
  check_field_value("r", TK_WILDCARD, 2, "?");
  // The relation is undefined here, and the lookup below confirms that an ignored kind leaves no
  // placeholder behind.
  check_field_value("undefined", TK_SINGLE_VAR, 2, "x");
  EXPECT_EQ(Messages{}, take_messages());
  EXPECT_EQ(nullptr, relation("undefined"));
}

// The second blue is already listed and adds nothing. The value 12 is learned once but fails its
// range both times, and 7 is refused by type before learning is reached.
TEST_F(FieldChecksTest, LearningModeAddsValuesAndKeepsTheRangeCheck) {
  settings.add_rule_values = 1;
  define("r (field 2) (field 3 (range 0 10)) (field 4 (type WORD)))");
  check("r", 2, "blue");
  check("r", 2, "blue");
  check("r", 2, "\"s\"");
  check("r", 3, "12");
  check("r", 3, "12");
  check("r", 4, "7");
  // Without -v learning is silent; a learned number still fails its range.
  EXPECT_EQ((Messages{"E Used a value (12.000000) in field 3 greater than range max "
                      "(10.000000).",
                      "E Used a value (12.000000) in field 3 greater than range max "
                      "(10.000000).",
                      "E Used a NUMBER <7> in relation <r> field 4, which isn't "
                      "allowed by defrelation."}),
            take_messages());
  def_fld* f2 = field_of("r", 2);
  EXPECT_EQ((std::vector<std::string>{"blue"}), words_of(f2->allowed_words));
  // The list's own count must agree with its contents after the repeated word.
  EXPECT_EQ(1, f2->allowed_words->count);
  EXPECT_EQ((std::vector<std::string>{"\"s\""}), words_of(f2->allowed_strings));
  EXPECT_EQ((std::vector<float>{12}), numbers_of(field_of("r", 3)->allowed_numbers));
  // The learned list now restricts the field once learning is off.
  settings.add_rule_values = 0;
  check("r", 2, "red");
  EXPECT_EQ(Messages{"W Used a WORD <red> in field 2 of r that is not in the "
                     "ALLOWED-WORDS list."},
            take_messages());
}

// Four checks give three reports, because the last blue is found in the list before learning is
// tried.
TEST_F(FieldChecksTest, VerboseLearningReportsEachAddition) {
  settings.add_rule_values = 1;
  settings.verbose = 1;
  define("r (field 2))");
  log_.plain.clear();
  check("r", 2, "blue");
  check("r", 2, "\"s\"");
  check("r", 2, "3");
  check("r", 2, "blue");
  EXPECT_EQ((Messages{"W Adding <blue> to ALLOWED-WORDS list of r field 2.",
                      "W Adding <\"s\"> to ALLOWED-STRINGS list of r field 2.",
                      "W Adding <3> to the ALLOWED-NUMBERS list of r field 2."}),
            take_messages());
}

// An open-ended count skips both limits, so -4 against a maximum of 3 and -2 against a minimum of
// 3 are silent. Only -3, equal to the maximum, brings the warning, and only when rhs is 0. The
// lowest int32_t checks that negating the count does not overflow.
TEST_F(FieldChecksTest, FieldCounts) {
  define("max3 (max-number-of-fields 3)) ");
  define("min3 (min-number-of-fields 3)) ");
  struct Case {
    const char* relation;
    int32_t count;
    int rhs;
    Messages messages;
  };
  const std::string more = "E more fields used than defrelation <max3> allows.";
  const std::string fewer = "E Fewer fields used than defrelation <min3> requires.";
  const std::string needless = "W Unecessary $? variable used.";
  const Case cases[] = {
      {"max3", 3, 0, {}},
      {"max3", 4, 0, {more}},
      {"max3", 4, 1, {more}},
      {"max3", -3, 0, {needless}},
      {"max3", -3, 1, {}},
      {"max3", -4, 0, {}},
      {"max3", -2, 0, {}},
      {"min3", 2, 0, {fewer}},
      {"min3", -2, 0, {}},
      {"min3", 3, 1, {}},
      {"max3", std::numeric_limits<int32_t>::min(), 0, {}},
      {"max3", std::numeric_limits<int32_t>::max(), 0, {more}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.relation) + " " + std::to_string(c.count));
    check_field_count(c.relation, c.count, c.rhs);
    EXPECT_EQ(c.messages, take_messages());
  }
}

// A count of 3 is below the minimum of 5 and above the maximum of 2, so both errors are due, the
// minimum first.
TEST_F(FieldChecksTest, FewerAndMoreTogetherWhenLimitsAreReversed) {
  define("odd (min-number-of-fields 5) (max-number-of-fields 2))");
  check_field_count("odd", 3, 0);
  EXPECT_EQ((Messages{"E Fewer fields used than defrelation <odd> requires.",
                      "E more fields used than defrelation <odd> allows."}),
            take_messages());
}

// Guards the speed of the list lookup. Comparing words one after another would take about 5000
// comparisons per check on average, or 100 million for the 20000 checks.
TEST_F(FieldChecksTest, TenThousandAllowedWordsCheckQuickly) {
  std::string text = "big (field 2 (allowed-words";
  for (int i = 0; i < 10000; ++i) text += " w" + std::to_string(i);
  text += ")))";
  define(text);
  // The clock starts after the definition is parsed, and the loop calls the check directly, so
  // scanning is not part of the measured time.
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20000; ++i) {
    std::string word = "w" + std::to_string(i % 10000);
    check_field_value("big", TK_WORD, 2, word.c_str());
  }
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
  // Silence proves that all 10000 words were found, each looked up twice.
  EXPECT_EQ(Messages{}, take_messages());
  // The first word past the end of the list must still be reported, which rules out a lookup that
  // accepts everything.
  check_field_value("big", TK_WORD, 2, "w10000");
  EXPECT_EQ(Messages{"W Used a WORD <w10000> in field 2 of big that is not in the "
                     "ALLOWED-WORDS list."},
            take_messages());
  EXPECT_LT(seconds.count(), 1.0);
}

}  // namespace
