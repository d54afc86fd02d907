/*
 * Tests how a traced fact is compared with its relation's definition and what text the findings
 * produce. The two text classifiers are called directly with small tables. The fixture tests load
 * a set of definitions, run a short trace through the real reader and compare the captured output
 * with the expected message, byte for byte. Definitions must be in place before a trace is read,
 * because each fact is checked as its line is read. Every fixture test shares the global knowledge
 * base, so relations left by one read are released before the next.
 */
#include "trace/fact_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "nolt.h"
#include "store/records.h"
#include "store/symbol.h"
#include "trace/trace_reader.h"
#include "trace/trace_test_support.h"

namespace {

using trace_test::TraceTest;

// A sign makes a NUMBER only when a digit follows it, so "-5" is one while "-x", "+" and "-.5" are
// WORDs. A lone quote already counts as a STRING, and empty text falls to WORD.
TEST(TracedValueType, DecidedByTheFirstCharacters) {
  struct Case {
    const char* text;
    ValueType type;
  } cases[] = {
      {"\"s\"", ValueType::kString}, {"\"", ValueType::kString},  {"5", ValueType::kNumber},
      {"+5", ValueType::kNumber},    {"-5", ValueType::kNumber},  {"0x1", ValueType::kNumber},
      {"-x", ValueType::kWord},      {"+", ValueType::kWord},     {".5", ValueType::kWord},
      {"-.5", ValueType::kWord},     {"abc", ValueType::kWord},   {"", ValueType::kWord},
  };
  for (const Case& c : cases) EXPECT_EQ(traced_value_type(c.text), c.type) << c.text;
}

TEST(TracedNumberValue, ReadsTheDecimalPrefixAsAFloat) {
  struct Case {
    const char* text;
    float value;
  } cases[] = {
      {"10", 10.0f},     {"10.5", 10.5f},  {"-2", -2.0f},     {"+7.", 7.0f},
      {"1e3", 1000.0f},  {"2E-1", 0.2f},   {"1e", 1.0f},      {"1e+", 1.0f},
      {"12abc", 12.0f},  {"0x10", 0.0f},   {"1.5.3", 1.5f},   {"0.1", 0.1f},
  };
  // Exact comparison works because both sides round to the nearest float. Reading stops at the
  // first character that can't continue the number: "0x10" gives 0 from its leading digit, and
  // "1e+" gives 1 because an exponent without digits is dropped.
  for (const Case& c : cases) EXPECT_EQ(traced_number_value(c.text), c.value) << c.text;
  EXPECT_TRUE(std::isinf(traced_number_value("1e39")));
  EXPECT_LT(traced_number_value("-1e39"), 0.0f);
  // Neither half fits a float, but together they do: 5000 nines are about 1e5000, and e-4990
  // brings that down to 1e10. Judging the range before applying the exponent would give infinity
  // here.
  EXPECT_EQ(traced_number_value(std::string(5000, '9') + "e-4990"), 1e10f);
}

class FactCheckTest : public TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    // The relation name counts as field 1, so the first value is field 2 and a maximum of 3 leaves
    // room for two values.
    define(
        "(defrelation item (max-number-of-fields 3)"
        "  (field 2 (type WORD) (allowed-words apple pear plum))"
        "  (field 3 (type NUMBER) (range 1 10)))"
        "(defrelation order (min-number-of-fields 3) (max-number-of-fields 3))"
        "(defrelation tag (field 2 (type STRING) (allowed-strings \"a b\" \"c\")))"
        "(defrelation size (field 2 (type NUMBER) (allowed-numbers 1 2 3)))"
        "(defrelation kinds (field 2 (type NUMBER)) (field 3 (type WORD))"
        "  (field 4 (type STRING)) (field 5 (type NUMBER STRING))"
        "  (field 6 (type WORD STRING)) (field 7 (type NUMBER WORD)) (field 8 (type)))"
        "(defrelation gap (field 3 (type NUMBER)))");
    // Both records lack a real definition, yet the tests expect different results: a fact of
    // placeholder draws the "No definition" warning, while initial-fact stays silent.
    for (const char* name : {"placeholder", "initial-fact"}) {
      def_rel* placeholder = alloc_def_rel();  // origin 0, as a use leaves it
      placeholder->name = add_symbol(name)->text;
      knowledge_base.relation_definitions.insert(placeholder);
    }
    run.current_file_name = nullptr;  // no processing banner in the way
  }

  // What reading a dribble file with this fact line (line 3, after the
  // initial fact) shows, without the line feed that every read starts with.
  std::string checked(const std::string& line) {
    // The reader takes over relations already in the tree, so facts from an earlier table row
    // would otherwise carry into this one.
    release_trace_relations(knowledge_base.trace_relations);
    // Fact 0 comes first so that a row starting at f-7, say, doesn't set off the incomplete-trace
    // warning, which looks only at the first asserted fact of a read.
    std::string shown = read_trace("QUARL>\n==> f-0     (initial-fact)\n" + line + "\n");
    return shown.substr(1);
  }
};

std::string error(const std::string& message) {
  return "\nERROR   (    3) in: Dribble file\n       " + message;
}

TEST_F(FactCheckTest, FieldCountsAndDefinitions) {
  struct Case {
    const char* line;
    std::string shown;
  } cases[] = {
      {"==> f-0     (initial-fact)", ""},
      {"==> f-1     (nowhere 1)",
       "\nWarning (    3) in: Dribble file\n       No definition for relation <nowhere> provided"},
      {"==> f-1     (placeholder 1)",
       "\nWarning (    3) in: Dribble file\n       No definition for relation <placeholder> "
       "provided"},
      {"==> f-7     (item apple 2 \"extra\")",
       error("Too many fields used in fact: \n         f-7 (item  apple  2  \"extra\")")},
      {"==> f-3     (order apple)",
       error("Not enough fields used in fact: \n         f-3 (order  apple)")},
      {"==> f-3     (order)", error("Not enough fields used in fact: \n         f-3 (order)")},
      {"==> f-3     (order a b)", ""},
      // A failed count leaves the values unchecked (kiwi is not allowed).
      {"==> f-8     (item kiwi 2 3)",
       error("Too many fields used in fact: \n         f-8 (item  kiwi  2  3)")},
  };
  for (const Case& c : cases) EXPECT_EQ(checked(c.line), c.shown) << c.line;
}

// Both ends of a range are allowed: 1 and 10 pass, 0 and 10.5 fail. Allowed numbers match by
// value, not spelling, so 2.0 and +3 are found in the list 1 2 3. Messages print the converted
// float, while the fact keeps its own text.
TEST_F(FactCheckTest, AllowedValuesAndRanges) {
  struct Case {
    const char* line;
    std::string shown;
  } cases[] = {
      {"==> f-5     (item kiwi 2)",
       error("In fact:  f-5 (item  kiwi  2)\n        Used a WORD <kiwi> in field 2 that is not "
             "in the ALLOWED_WORDS list")},
      {"==> f-5     (item apple 10)", ""},
      {"==> f-5     (item apple 1)", ""},
      {"==> f-6     (item apple 10.5)",
       error("10.500000 is out of range. Max allowed value is 10.000000\n         f-6   (item  "
             "apple  10.5)")},
      {"==> f-6     (item apple 0)",
       error("0.000000 is out of range. Min allowed value is 1.000000\n         f-6   (item  "
             "apple  0)")},
      {"==> f-1     (tag \"a b\")", ""},
      {"==> f-1     (tag \"d\")",
       error("In fact:  f-1 (tag  \"d\")\n         Used a STRING <\"d\"> in field 2 that is "
             "not in the ALLOWED_STRINGS list")},
      {"==> f-1     (size 2.0)", ""},
      {"==> f-1     (size +3)", ""},
      {"==> f-1     (size 4)",
       error("In fact:  f-1 (size  4)\n         Used a NUMBER <4.000000> in field 2 that is "
             "not in the ALLOWED-NUMBERS list")},
  };
  for (const Case& c : cases) EXPECT_EQ(checked(c.line), c.shown) << c.line;
}

std::string mismatch(const std::string& message, const std::string& fact) {
  return error(message) + "\n       relation <kinds>. Used in fact:\n         f-1   " + fact;
}

// In each failing row the values before the bad one are valid, so exactly one message is expected.
// In (kinds 1 a b), 1 and a suit fields 2 and 3, and b fails at field 4, which takes a STRING.
TEST_F(FactCheckTest, TypeMismatchesNameWhatTheFieldTakes) {
  struct Case {
    const char* line;
    std::string shown;
  } cases[] = {
      {"==> f-1 (kinds x)",
       mismatch("<x> is not allowed. Expected a NUMBER in field 2 of", "(kinds  x)")},
      {"==> f-1 (kinds .5)",
       mismatch("<.5> is not allowed. Expected a NUMBER in field 2 of", "(kinds  .5)")},
      // The WORD-only message ends in its own line feed.
      {"==> f-1 (kinds 1 2)",
       mismatch("<2> is not allowed. Expected a WORD in field 3 of\n", "(kinds  1  2)")},
      {"==> f-1 (kinds 1 a b)",
       mismatch("<b> is not allowed. Expected a STRING in field 4 of", "(kinds  1  a  b)")},
      {"==> f-1 (kinds 1 a \"s\" w)",
       mismatch("<w> is not allowed. Expected a NUMBER or a STRING in field 5 of",
                "(kinds  1  a  \"s\"  w)")},
      {"==> f-1 (kinds 1 a \"s\" 5 6)",
       mismatch("<6> is not allowed. Expected a WORD or a STRING in field 6 of",
                "(kinds  1  a  \"s\"  5  6)")},
      {"==> f-1 (kinds 1 a \"s\" 5 w \"q\")",
       mismatch("<\"q\"> is not allowed. Expected a NUMBER or a WORD in field 7 of",
                "(kinds  1  a  \"s\"  5  w  \"q\")")},
      // A field that takes no type is not checked; nor is a position without
      // a definition (nor anything after it).
      {"==> f-1 (kinds 1 a \"s\" 5 w 7 anything)", ""},
      {"==> f-1 (kinds 1 a \"s\" 5 w 7 x y z)", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(checked(c.line), c.shown) << c.line;
}

// A type mismatch doesn't end the check, unlike a wrong field count: messages follow in field
// order, each with its own header and the whole fact.
TEST_F(FactCheckTest, EachBadValueOfAFactIsReported) {
  std::string shown = checked("==> f-1 (kinds x 2)");
  EXPECT_EQ(shown, mismatch("<x> is not allowed. Expected a NUMBER in field 2 of", "(kinds  x  2)") +
                       mismatch("<2> is not allowed. Expected a WORD in field 3 of\n",
                                "(kinds  x  2)"));
}

TEST_F(FactCheckTest, CheckingStopsAtAPositionWithoutDefinition) {
  // gap defines field 3 only: field 2 has none, so y at field 3 goes unchecked.
  EXPECT_EQ(checked("==> f-1 (gap x y)"), "");
}

TEST_F(FactCheckTest, LongValuesAreCutInTheMessageOnly) {
  std::string word(50, 'w');
  EXPECT_EQ(checked("==> f-1 (kinds " + word + ")"),
            mismatch("<" + std::string(40, 'w') +
                         "> is not allowed. Expected a NUMBER in field 2 of",
                     "(kinds  " + word + ")"));
}

TEST_F(FactCheckTest, CompactTraceMessagesNameTheTraceFile) {
  release_trace_relations(knowledge_base.trace_relations);
  // This calls read_trace directly because checked() writes a dribble prompt. The read's opening
  // line feed therefore stays, giving two at the start of the expected text.
  std::string shown = read_trace("NOLT>\nAS 0 (initial-fact)\nAS 4 (item apple 11)\n");
  EXPECT_EQ(shown,
            "\n\nERROR   (    3) in: Trace file\n       11.000000 is out of range. Max allowed "
            "value is 10.000000\n         f-4   (item  apple  11)");
}

TEST_F(FactCheckTest, PrintTracedFactShowsTheFactWhole) {
  // The field count stays zero, yet both values are printed, so printing follows the linked fields
  // and not the count.
  fact_list fact{};
  field second{"\"x y\"", 3, nullptr};
  field first{"1", 2, &second};
  fact.fields = &first;
  print_traced_fact(&fact, "point");
  EXPECT_EQ(sink.text, "(point  1  \"x y\")");
}

}  // namespace
