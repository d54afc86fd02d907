/*
 * Checks the narrowing of a variable's accumulated definition, first one intersection at a time
 * and then through check_variable_field. The fixture reads attribute text through defrelation;
 * def() gives the stored definition and acc() a private copy that may be narrowed. Tables of cases
 * pair the two and compare the result, the values left and the flags. Messages pile up until
 * take_messages removes them, so they have to be taken before the next step is judged.
 */
#include "verify/variable_checks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "verify/check_fixture.h"
#include "verify/field_checks.h"

namespace {

using Messages = std::vector<std::string>;
using Words = std::vector<std::string>;
using Numbers = std::vector<float>;

// A definition written as a field clause's attributes, read through the
// defrelation reader.
class VariableChecksTest : public CheckTest {
 protected:
  def_fld* def(const std::string& attributes) {
    // A new relation name for each call (d1, d2 and so on) keeps the definitions of one test
    // apart. The attributes must read without a message; a test that needs a refused attribute
    // calls defrelation itself.
    std::string name = "d" + std::to_string(++defined_);
    EXPECT_EQ(0, defrelation(name + " (field 2 " + attributes + "))"));
    EXPECT_EQ(Messages{}, take_messages());
    return field_of(name.c_str(), 2);
  }

  // A private accumulated copy of a definition.
  def_fld* acc(const std::string& attributes) {
    def_fld* copy = copy_definition(def(attributes));
    // No relation holds this copy, so TearDown has to release it. Narrowing works in place, so the
    // pointer kept here stays good.
    owned_.push_back(copy);
    return copy;
  }

  void TearDown() override {
    for (def_fld* f : owned_) release_def_fld_list(f);
    CheckTest::TearDown();
  }

  int defined_ = 0;
  std::vector<def_fld*> owned_;
};

TEST_F(VariableChecksTest, CopyIsReversedFreshAndCountedOnce) {
  ASSERT_EQ(0, defrelation("src (field 2 (allowed-words a b a)"
                           " (allowed-numbers 1 2) (range 3 4)))"));
  take_messages();
  def_fld* source = field_of("src", 2);
  def_fld* copy = copy_definition(source);
  owned_.push_back(copy);
  EXPECT_EQ(0, copy->position);
  // The reader keeps the newest word first, b then a, with the repeated a counted on its one
  // entry; the copy reverses that to a, b.
  EXPECT_EQ((Words{"a", "b"}), words_of(copy->allowed_words));
  EXPECT_EQ(1, copy->allowed_words->count);  // the source's a counts 2
  EXPECT_EQ(TK_WORD, copy->allowed_words->kind);
  EXPECT_EQ((Numbers{1, 2}), numbers_of(copy->allowed_numbers));
  // The entries must be separate, so that unlinking one in the copy cannot reach the source.
  EXPECT_NE(source->allowed_words, copy->allowed_words);
  // The range was refused after the allowed numbers; the flags are copied.
  EXPECT_EQ(source->min_set, copy->min_set);
  EXPECT_EQ(source->range_max, copy->range_max);
}

TEST_F(VariableChecksTest, CopyFieldDefinition) {
  ASSERT_EQ(0, defrelation("r (field 2 (type WORD)))"));
  def_fld* copy = copy_field_definition("r", 2);
  ASSERT_NE(nullptr, copy);
  owned_.push_back(copy);
  EXPECT_EQ(1, copy->word_ok);
  EXPECT_EQ(0, copy->number_ok);
  // Position 3 has no field clause, which gives nullptr without a message. An undefined relation
  // gives nullptr too, but with a warning.
  EXPECT_EQ(nullptr, copy_field_definition("r", 3));
  EXPECT_EQ(Messages{}, take_messages());
  EXPECT_EQ(nullptr, copy_field_definition("nowhere", 2));
  EXPECT_EQ(Messages{"W Relation <nowhere> used prior to its definition."},
            take_messages());
}

TEST_F(VariableChecksTest, IntersectTypes) {
  struct Case {
    const char* acc;
    const char* d;
    int result;
    int word, string, number;
  };
  // An empty type clause allows no type, while leaving the clause out still allows strings, as the
  // third row shows. In the last row acc loses STRING and keeps NUMBER, and WORD stays off,
  // because d cannot add a type that acc lacks.
  const Case cases[] = {
      {"(type WORD)", "(type WORD STRING)", 1, 1, 0, 0},
      {"(type WORD)", "(type NUMBER)", 0, 0, 0, 0},
      {"", "(type STRING)", 1, 0, 1, 0},
      {"(type)", "", 0, 0, 0, 0},
      {"(type NUMBER STRING)", "(type WORD NUMBER)", 1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.acc) + " / " + c.d);
    def_fld* a = acc(c.acc);
    EXPECT_EQ(c.result, intersect_types(a, def(c.d)));
    EXPECT_EQ(c.word, a->word_ok);
    EXPECT_EQ(c.string, a->string_ok);
    EXPECT_EQ(c.number, a->number_ok);
  }
}

TEST_F(VariableChecksTest, IntersectTypesDropsTheListsAndRangeOfALostType) {
  // A word list, a string list and a range are all set up front, so one call against the empty
  // type clause has to drop each of them.
  def_fld* a = acc("(allowed-words x) (allowed-strings \"s\") (range 1 2)");
  EXPECT_EQ(0, intersect_types(a, def("(type)")));
  EXPECT_EQ(nullptr, a->allowed_words);
  EXPECT_EQ(nullptr, a->allowed_strings);
  EXPECT_EQ(0, a->min_set + a->max_set);
  EXPECT_EQ(-1000.0f, a->range_min);
  EXPECT_EQ(1000.0f, a->range_max);
}

TEST_F(VariableChecksTest, IntersectWordsAndStrings) {
  struct Case {
    const char* acc;
    const char* d;
    int32_t result;
    Words left;
  };
  // -1 is kTypeNotAllowed and 1000 is kUnrestricted. The last row takes out the first entry and
  // one from the middle: a goes, b stays, c goes, d stays, which leaves 2. The order left is that
  // of acc, not of d.
  const Case cases[] = {
      {"(type STRING)", "(allowed-words a)", -1, {}},
      // The copy reverses the definition's newest-first list.
      {"(allowed-words a b)", "", 1000, {"a", "b"}},
      {"", "(allowed-words a b)", 1000, {"a", "b"}},
      {"(allowed-words red green)", "(allowed-words green blue)", 1, {"green"}},
      {"(allowed-words red)", "(allowed-words blue)", 0, {}},
      {"(allowed-words a b c d)", "(allowed-words d b x)", 2, {"b", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.acc) + " / " + c.d);
    def_fld* a = acc(c.acc);
    EXPECT_EQ(c.result, intersect_words(a, def(c.d)));
    EXPECT_EQ(c.left, words_of(a->allowed_words));
  }
  def_fld* a = acc("(allowed-strings \"x\" \"y\")");
  EXPECT_EQ(1, intersect_strings(a, def("(allowed-strings \"y\" \"z\")")));
  EXPECT_EQ((Words{"\"y\""}), words_of(a->allowed_strings));
  def_fld* b = acc("");
  EXPECT_EQ(1000, intersect_strings(b, def("(allowed-strings \"q\")")));
  // b had no list and took over d's, so the copied entry must be marked as a string and not as a
  // word.
  EXPECT_EQ(TK_STRING, b->allowed_strings->kind);
}

TEST_F(VariableChecksTest, IntersectNumberLists) {
  struct Case {
    const char* acc;
    const char* d;
    int32_t result;
    Numbers left;
  };
  // Numbers match by value, so 1.0 in d keeps the 1 in acc. The 3 matches as well, 2 goes, and
  // acc's order 1, 3 is kept.
  const Case cases[] = {
      {"(allowed-numbers 1 2)", "", 1000, {1, 2}},
      {"", "(allowed-numbers 1 2)", 1000, {1, 2}},
      {"(allowed-numbers 1 2 3)", "(allowed-numbers 3 1.0 9)", 2, {1, 3}},
      {"(allowed-numbers 1)", "(allowed-numbers 2)", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.acc) + " / " + c.d);
    def_fld* a = acc(c.acc);
    EXPECT_EQ(c.result, intersect_number_lists(a, def(c.d)));
    EXPECT_EQ(c.left, numbers_of(a->allowed_numbers));
  }
}

TEST_F(VariableChecksTest, IntersectRanges) {
  struct Case {
    const char* acc;
    const char* d;
    int32_t result;
    int min_set, max_set;
    float min, max;
  };
  // ?VARIABLE leaves a side open: its flag is 0 and the bound reads -1000 or 1000. In the third
  // row the bounds cross at 6 and 5, so the result is the fixed empty range, minimum 1000 and
  // maximum -1000.
  const Case cases[] = {
      {"(range 0 10)", "(range 5 20)", 1000, 1, 1, 5, 10},
      {"(range 0 5)", "(range 5 10)", 1, 1, 1, 5, 5},
      {"(range 0 5)", "(range 6 10)", 0, 1, 1, 1000, -1000},
      {"", "(range 1 2)", 1000, 1, 1, 1, 2},
      {"(range ?VARIABLE 3)", "(range 1 ?VARIABLE)", 1000, 1, 1, 1, 3},
      {"(range ?VARIABLE 3)", "(range ?VARIABLE 9)", 1000, 0, 1, -1000, 3},
      {"(range 1 ?VARIABLE)", "", 1000, 1, 0, 1, 1000},
      // A reversed range in a definition is empty from the start.
      {"(range 10 1)", "(range 0 100)", 0, 1, 1, 1000, -1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.acc) + " / " + c.d);
    def_fld* a = acc(c.acc);
    EXPECT_EQ(c.result, intersect_ranges(a, def(c.d)));
    EXPECT_EQ(c.min_set, a->min_set);
    EXPECT_EQ(c.max_set, a->max_set);
    EXPECT_EQ(c.min, a->range_min);
    EXPECT_EQ(c.max, a->range_max);
  }
}

TEST_F(VariableChecksTest, AnEmptyRangeStaysEmpty) {
  def_fld* a = acc("(range 0 5)");
  // The bounds cross at 6 and 5, so acc becomes 1000 to -1000. Against -100 to 100 the larger
  // minimum is still 1000 and the smaller maximum still -1000, and a lone maximum of 1000 changes
  // nothing either.
  EXPECT_EQ(0, intersect_ranges(a, def("(range 6 10)")));
  EXPECT_EQ(0, intersect_ranges(a, def("(range -100 100)")));
  EXPECT_EQ(0, intersect_ranges(a, def("(range ?VARIABLE 1000)")));
}

TEST_F(VariableChecksTest, IntersectListWithRange) {
  // Learning can leave a list beside a range; build such a field by hand.
  auto with_range = [&](def_fld* f, float lo, float hi) {
    // Changes f itself and returns it, so the call can stand inside the table. For a d this writes
    // into the stored definition, which no other row shares.
    f->min_set = f->max_set = 1;
    f->range_min = lo;
    f->range_max = hi;
    return f;
  };
  struct Case {
    def_fld* a;
    def_fld* d;
    int32_t result;
    Numbers left;
    int acc_bounds;  // min_set + max_set afterwards
  };
  const Case cases[] = {
      // accumulated list, D without bounds: unchanged.
      {with_range(acc("(allowed-numbers 1 50)"), 0, 10), def("(allowed-numbers 7)"),
       1000, {1, 50}, 2},
      // accumulated list, D with bounds: values outside D's bounds go.
      {acc("(allowed-numbers 1 2 3)"), def("(range 2 10)"), 2, {2, 3}, 0},
      {acc("(allowed-numbers 1 2 3)"), def("(range 5 10)"), 0, {}, 0},
      // no list, no bounds: D's list taken whole.
      {acc(""), with_range(def("(allowed-numbers 4 40)"), 0, 5), 1000, {4, 40}, 0},
      // no list, bounds: D's values inside them, then the bounds are cleared.
      // (D's list reads -1 10 50 5; each value inside goes to the front.)
      {acc("(range 0 10)"), def("(allowed-numbers 5 50 10 -1)"), 2, {5, 10}, 0},
      {acc("(range 0 10)"), def("(allowed-numbers 50)"), 0, {}, 0},
  };
  // Rows hold pointers and no text, so the index has to name the failing one.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(c.result, intersect_list_with_range(c.a, c.d));
    EXPECT_EQ(c.left, numbers_of(c.a->allowed_numbers));
    // 2 means that both bounds are still in force, 0 that neither is. The last two rows began with
    // a range, so their 0 shows that it was cleared, even when no value was taken over.
    EXPECT_EQ(c.acc_bounds, c.a->min_set + c.a->max_set);
  }
}

TEST_F(VariableChecksTest, IntersectNumbersChoosesByBoundsAndLists) {
  const std::string lists =
      "E Variable <v> used in fields whose ALLOWED_NUMBERS definitions have no "
      "common values.";
  const std::string ranges =
      "E Variable <v> used in fields/arguments whose RANGE definitions do not "
      "overlap.";
  struct Case {
    const char* acc;
    const char* d;
    int32_t result;
    Messages messages;
  };
  // The rows cover each way through intersect_numbers: type not allowed, two lists, two ranges,
  // and a list against a range. The first returns before d's range is looked at, and the last
  // gives 0 in silence, unlike the list and range rows.
  const Case cases[] = {
      {"(type WORD)", "(range 1 2)", -1, {}},
      {"(allowed-numbers 1)", "(allowed-numbers 2)", 0, {lists}},
      {"(range 0 5)", "(range 6 10)", 0, {ranges}},
      {"(allowed-numbers 1 2 3)", "(range 2 10)", 2, {}},
      {"(allowed-numbers 1 2 3)", "(range 20 30)", 0, {}},  // no message
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.acc) + " / " + c.d);
    def_fld* a = acc(c.acc);
    def_fld* d = def(c.d);
    EXPECT_EQ(c.result, intersect_numbers("v", a, d));
    EXPECT_EQ(c.messages, take_messages());
  }
}

TEST(ValueInRange, BoundsAreInside) {
  struct Case {
    double value;
    int min_set, max_set;
    float min, max;
    int inside;
  };
  // 5 and 10 themselves are inside. A bound whose flag is 0 is ignored, so -1e9 passes a minimum
  // of 5. With reversed bounds 7 fails against the minimum of 10. 1e300 is too large for a float
  // and must still come out above the maximum. NaN passes, as both comparisons are false.
  const Case cases[] = {
      {5, 1, 1, 5, 10, 1},       {10, 1, 1, 5, 10, 1},    {4.9, 1, 1, 5, 10, 0},
      {10.1, 1, 1, 5, 10, 0},    {-1e9, 0, 1, 5, 10, 1},  {1e9, 1, 0, 5, 10, 1},
      {1e9, 0, 0, 5, 10, 1},     {7, 1, 1, 10, 5, 0},     {1e300, 1, 1, 0, 1e38f, 0},
      {0.1, 1, 1, 0.1f, 0.1f, 1},  // rounded to a float before comparing
      {NAN, 1, 1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    def_fld f = {};
    f.min_set = static_cast<int16_t>(c.min_set);
    f.max_set = static_cast<int16_t>(c.max_set);
    f.range_min = c.min;
    f.range_max = c.max;
    EXPECT_EQ(c.inside, value_in_range(c.value, &f)) << c.value;
  }
}

class CheckVariableFieldTest : public VariableChecksTest {
 protected:
  // Defines relations a and b, field 2, then checks a variable first seen in
  // a and then in b.
  Messages occur(const std::string& a_field, const std::string& b_field, int mode) {
    // Tables call this once per row, so the new definitions of a and b have to take the place of
    // the earlier ones.
    EXPECT_EQ(0, defrelation("a (field 2 " + a_field + "))"));
    EXPECT_EQ(0, defrelation("b (field 2 " + b_field + "))"));
    // Drops what reading the two definitions reported, so the result holds the findings alone.
    take_messages();
    def_fld* v = copy_field_definition("a", 2);
    owned_.push_back(v);
    check_variable_field(mode, "b", "v", v, 2);
    last_ = v;
    return take_messages();
  }
  // The definition narrowed by the latest occur(), for tests that inspect it or narrow it further;
  // owned_ releases it.
  def_fld* last_ = nullptr;
};

// Messages are compared whole, so spelling and spacing in these texts must match
// variable_checks.cc exactly. The leading W or E is the level.
const std::string kMayNotFireTypes =
    "W Due to the inconsistency of the field definitions, this rule MAY NOT "
    "fire. Variable <v> has incompatible type definitions.";
const std::string kNoCommon =
    "W Due to the inconsistency of the field defintions, this rule MAY NOT "
    "fire.  Variable <v> has no common allowed values.";
const std::string kOneValue =
    "W Field definitions allow variable <v> only one possible value.";
const std::string kWordsDisagree =
    "E Variable <v> used in fields whose ALLOWED_WORDS definitions have no "
    "common values.";
const std::string kStringsDisagree =
    "E Variable <v> used in arguments whose ALLOWED_STRINGS definitions have "
    "no common values.";
const std::string kRangesDisagree =
    "E Variable <v> used in fields/arguments whose RANGE definitions do not "
    "overlap.";

TEST_F(CheckVariableFieldTest, Findings) {
  struct Case {
    const char* a;
    const char* b;
    int mode;
    Messages messages;
  };
  // The type clauses matter: another type left open adds 1000 to the total and hides both closing
  // warnings, as the rows with WORD and STRING together show. Red, green against green, blue gives
  // 1 from words and -1 from the other two, a total of 1 in either mode. Red against blue gives 0,
  // which adds the second warning under kLhsOccurrence only.
  const Case cases[] = {
      {"(type WORD)", "(type NUMBER)", kLhsOccurrence, {kMayNotFireTypes}},
      {"(type WORD)", "(type NUMBER)", kRhsOccurrence,
       {"E variable <v> has incompatible type definitions."}},
      {"(type WORD) (allowed-words red green)",
       "(type WORD) (allowed-words green blue)", kLhsOccurrence, {kOneValue}},
      {"(type WORD) (allowed-words red green)",
       "(type WORD) (allowed-words green blue)", kRhsOccurrence, {kOneValue}},
      {"(type WORD) (allowed-words red)", "(type WORD) (allowed-words blue)",
       kLhsOccurrence, {kWordsDisagree, kNoCommon}},
      {"(type WORD) (allowed-words red)", "(type WORD) (allowed-words blue)",
       kRhsOccurrence, {kWordsDisagree}},
      // Strings without a list keep the count unrestricted.
      {"(type WORD STRING) (allowed-words red)",
       "(type WORD STRING) (allowed-words blue)", kLhsOccurrence, {kWordsDisagree}},
      {"(type STRING) (allowed-strings \"x\")", "(type STRING) (allowed-strings \"y\")",
       kLhsOccurrence, {kStringsDisagree, kNoCommon}},
      {"(type NUMBER) (range 0 5)", "(type NUMBER) (range 6 10)", kLhsOccurrence,
       {kRangesDisagree, kNoCommon}},
      {"(type NUMBER) (range 0 5)", "(type NUMBER) (range 5 10)", kLhsOccurrence,
       {kOneValue}},
      {"(type NUMBER) (allowed-numbers 1 2 3)", "(type NUMBER) (range 2 10)",
       kLhsOccurrence, {}},
      {"(type NUMBER) (allowed-numbers 1 2 3)", "(type NUMBER) (range 3 10)",
       kLhsOccurrence, {kOneValue}},
      {"", "", kLhsOccurrence, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b + " mode " + std::to_string(c.mode));
    EXPECT_EQ(c.messages, occur(c.a, c.b, c.mode));
  }
}

TEST_F(CheckVariableFieldTest, LearningSilencesOnlyTheWordAndStringErrors) {
  settings.add_rule_values = 1;
  // Words give 0 and the other types -1, so the total is 0. The word error is silenced, but the
  // closing warning does not depend on the setting.
  EXPECT_EQ(Messages{kNoCommon},
            occur("(type WORD) (allowed-words red)", "(type WORD) (allowed-words blue)",
                  kLhsOccurrence));
  // The number error comes from inside intersect_numbers, which never reads the setting.
  EXPECT_EQ((Messages{"E Variable <v> used in fields whose ALLOWED_NUMBERS "
                      "definitions have no common values.",
                      kNoCommon}),
            occur("(type NUMBER) (allowed-numbers 1)", "(type NUMBER) (allowed-numbers 2)",
                  kLhsOccurrence));
}

TEST_F(CheckVariableFieldTest, AnEmptyWordIntersectionIsReportedOnce) {
  EXPECT_EQ((Messages{kWordsDisagree, kNoCommon}),
            occur("(type WORD) (allowed-words red)", "(type WORD) (allowed-words blue)",
                  kLhsOccurrence));
  // The emptied list means any word again: the next list is taken whole,
  // unrestricted as far as the count goes, so nothing is reported.
  check_variable_field(kLhsOccurrence, "b", "v", last_, 2);
  EXPECT_EQ(Messages{}, take_messages());
  EXPECT_EQ((Words{"blue"}), words_of(last_->allowed_words));
}

TEST_F(CheckVariableFieldTest, UndefinedPlacesChangeNothing) {
  EXPECT_EQ(0, defrelation("a (field 2 (type WORD)))"));
  def_fld* v = copy_field_definition("a", 2);
  owned_.push_back(v);
  check_variable_field(kLhsOccurrence, "a", "v", v, 3);  // no field clause
  check_variable_field(kLhsOccurrence, "ghost", "v", v, 2);
  // Asked for again, the same undefined relation brings no second warning.
  check_variable_field(kLhsOccurrence, "ghost", "v", v, 2);
  check_variable_field(kLhsOccurrence, "a", "v", nullptr, 2);
  EXPECT_EQ(Messages{"W Relation <ghost> used prior to its definition."},
            take_messages());
  EXPECT_EQ(1, v->word_ok);
  EXPECT_EQ(0, v->number_ok);
}

TEST_F(CheckVariableFieldTest, TheRelationsOwnDefinitionIsNeverNarrowed) {
  occur("(allowed-words a b c)", "(allowed-words b)", kLhsOccurrence);
  // The stored list still has all three words, newest first, although the copy taken from it was
  // cut down to b.
  EXPECT_EQ((Words{"c", "b", "a"}), words_of(field_of("a", 2)->allowed_words));
  EXPECT_EQ((Words{"b"}), words_of(last_->allowed_words));
}

TEST_F(CheckVariableFieldTest, LongListsIntersectQuickly) {
  std::string a = "(allowed-words", b = "(allowed-words";
  // a lists w0 to w9999 and b lists w5000 to w14999, so the 5000 words from w5000 to w9999 are
  // common.
  for (int i = 0; i < 10000; ++i) a += " w" + std::to_string(i);
  for (int i = 5000; i < 15000; ++i) b += " w" + std::to_string(i);
  a += ")";
  b += ")";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Messages{}, occur(a, b, kLhsOccurrence));
  EXPECT_EQ(5000u, words_of(last_->allowed_words).size());
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
  // The time includes reading both definitions. Comparing each word of a with each of b could take
  // 10000 times 10000, or 100 million, steps, and the limit guards against such growth.
  EXPECT_LT(seconds.count(), 2.0);
}

}  // namespace
