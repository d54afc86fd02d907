/*
 * Drives the defrelation reader with short source texts and compares the return code, the
 * messages, the resulting records and the token the reader stopped before. Inputs begin just after
 * the keyword, and many carry a further "(" behind the construct, so a reader that takes one
 * parenthesis too many or too few is caught by the next token. Messages are collected with an "E "
 * or "W " prefix and handed over by take_messages, so a test that makes several definitions takes
 * them in between. The later tests turn to lookups: they compare the remembering functions with a
 * plain walk of the list or tree, across redefinitions and the run reset, where a stale answer
 * would show.
 */
#include "verify/defrelation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "verify/check_fixture.h"
#include "verify/field_checks.h"

namespace {

using Messages = std::vector<std::string>;

// Adds nothing to CheckTest; the feeding, message and lookup helpers used below are inherited, and
// the derived class gives these tests a suite name of their own.
class DefrelationTest : public CheckTest {};

// The trailing "(next" lies outside the construct: reading its "(" afterwards shows that
// parse_definitions stopped exactly at the construct's own ")".
TEST_F(DefrelationTest, ReadsEveryClauseOfAWellFormedDefinition) {
  EXPECT_EQ(0, defrelation(
                   "order (min-number-of-fields 2) (max-number-of-fields 4)\n"
                   " (field 2 (type WORD) (allowed-words new paid))\n"
                   " (field 3 (type NUMBER) (range 0 99.5))\n"
                   " (field 4 (allowed-strings \"a\") (allowed-numbers 1 2)))"
                   " (next"));
  EXPECT_EQ(Messages{}, take_messages());
  EXPECT_EQ("(", next_text());
  def_rel* r = relation("order");
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(1, r->origin);
  EXPECT_EQ(2, r->min_fields);
  EXPECT_EQ(4, r->max_fields);
  EXPECT_STREQ("order", run.current_construct_name);
  EXPECT_STREQ("rules.qrl", r->file);
  // Newest first.
  ASSERT_NE(nullptr, r->fields);
  // start_field pushes every new record at the head of the list, so the clause read last, position
  // 4, comes first. The value lists below are reversed for the same reason: "new paid" is held as
  // paid, new.
  EXPECT_EQ(4, r->fields->position);

  def_fld* f2 = field_of("order", 2);
  EXPECT_EQ(1, f2->word_ok);
  EXPECT_EQ(0, f2->string_ok);
  EXPECT_EQ(0, f2->number_ok);
  EXPECT_EQ((std::vector<std::string>{"paid", "new"}), words_of(f2->allowed_words));

  def_fld* f3 = field_of("order", 3);
  EXPECT_EQ(1, f3->min_set);
  EXPECT_EQ(1, f3->max_set);
  EXPECT_EQ(0.0f, f3->range_min);
  EXPECT_EQ(99.5f, f3->range_max);

  def_fld* f4 = field_of("order", 4);
  // The flags are 0 or 1, so the sum less 2 is 1 only when all three are set (3 - 2 = 1). Field 4
  // has no type clause and therefore keeps the default of every type allowed.
  EXPECT_EQ(1, f4->word_ok + f4->string_ok + f4->number_ok - 2);
  // A string token's text includes its quotes, and the list keeps them.
  EXPECT_EQ((std::vector<std::string>{"\"a\""}), words_of(f4->allowed_strings));
  EXPECT_EQ(TK_STRING, f4->allowed_strings->kind);
  EXPECT_EQ((std::vector<float>{2, 1}), numbers_of(f4->allowed_numbers));
}

// The token after the name is ")" where the first "(" is due, so parse_definitions returns RESYNC
// at once. enter_def_rel has run by then, which is why the record exists with the default limits 0
// and 10000.
TEST_F(DefrelationTest, NothingAfterTheNameAbandonsButKeepsTheRecord) {
  EXPECT_EQ(RESYNC, defrelation("colour)"));
  EXPECT_EQ(Messages{"E Expecting a left paren inside a defrelation."},
            take_messages());
  def_rel* r = relation("colour");
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(10000, r->max_fields);
  EXPECT_EQ(0, r->min_fields);
  EXPECT_EQ(nullptr, r->fields);
}

TEST_F(DefrelationTest, NumberAndStringNamesAreAccepted) {
  EXPECT_EQ(0, defrelation("42 (field 2))"));
  EXPECT_EQ(0, defrelation("\"two words\" (field 2))"));
  EXPECT_EQ(Messages{}, take_messages());
  EXPECT_NE(nullptr, relation("42"));
  // The quotes belong to the name, so a lookup has to spell them too.
  EXPECT_NE(nullptr, relation("\"two words\""));
}

// parse_defrelation returns -1 before it enters anything, after skip_rest_of_group has moved past
// the construct's closing parenthesis. How much there is to skip depends on the token found in
// place of the name.
TEST_F(DefrelationTest, MissingNameSkipsTheConstruct) {
  struct Case {
    const char* input;
    const char* next;  // the token after the reader stopped
  };
  const Case cases[] = {
      {") (defrule", "("},              // closed group: nothing skipped
      {"?x (field 2)) (defrule", "("},  // the rest skipped
      {"(a b) (field 2)) (defrule", "("},  // nested group, then the rest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(-1, defrelation(c.input));
    EXPECT_EQ(Messages{"E Expected a name following defrelation keyword!"},
              take_messages());
    // Both tokens are checked: the "(" alone could also be the one that opens (field 2), had the
    // skipping stopped early.
    EXPECT_EQ(c.next, next_text());
    EXPECT_EQ("defrule", next_text());
  }
}

// A position must lie between 2 and the relation's current max_fields, 10000 by default. The test
// is made on the untruncated number, and truncation follows for the record and for the message:
// 2.7 passes and becomes 2, while 1e12 is refused and printed as 2147483647, the clamped value.
TEST_F(DefrelationTest, FieldPositionsOutsideTheLimitsAreRefused) {
  struct Case {
    const char* position;
    const char* message;  // nullptr: accepted as position 2
  };
  const Case cases[] = {
      {"1", "E Field position, 1, is too big or too small."},
      {"0", "E Field position, 0, is too big or too small."},
      {"-5", "E Field position, -5, is too big or too small."},
      {"10001", "E Field position, 10001, is too big or too small."},
      {"1e12", "E Field position, 2147483647, is too big or too small."},
      {"-1e12", "E Field position, -2147483648, is too big or too small."},
      {"1e99", "E Field position, 2147483647, is too big or too small."},
      {"2.7", nullptr},
      {"2", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    // Every case defines r again. Without a new start the second case would also report a
    // redefined relation and a duplicate field 3, and the expected messages would not match.
    SetUp();
    EXPECT_EQ(0, defrelation(std::string("r (field ") + c.position +
                             " (type WORD)) (field 3))"));
    Messages expected;
    if (c.message != nullptr) expected.push_back(c.message);
    EXPECT_EQ(expected, take_messages());
    // Field 2 must exist exactly when no message is expected; both accepted spellings, 2.7 and 2,
    // give position 2.
    EXPECT_EQ(c.message == nullptr, field_of("r", 2) != nullptr);
    EXPECT_NE(nullptr, field_of("r", 3));  // reading went on
  }
}

// parse_field_definition compares with max_fields as it stands when the clause is read. In a the
// limit is already 3, so field 4 is refused; in b it is still 10000, and lowering it afterwards
// does not remove the field.
TEST_F(DefrelationTest, MaxFieldsAppliesOnlyToLaterFieldClauses) {
  EXPECT_EQ(0, defrelation("a (max-number-of-fields 3) (field 4))"));
  EXPECT_EQ(Messages{"E Field position, 4, is too big or too small."},
            take_messages());
  EXPECT_EQ(nullptr, field_of("a", 4));
  EXPECT_EQ(0, defrelation("b (field 4) (max-number-of-fields 3))"));
  EXPECT_EQ(Messages{}, take_messages());
  EXPECT_NE(nullptr, field_of("b", 4));
}

// Limits go through truncate_to_int: 1e30 becomes the largest 32-bit integer, -1e30 the smallest,
// and 3.9 becomes 3. No check is made that a limit is positive or that the minimum is below the
// maximum.
TEST_F(DefrelationTest, FieldLimitsTakeNumbersVariablesAndClampHugeValues) {
  EXPECT_EQ(0, defrelation("r (min-number-of-fields 1e30)"
                           " (max-number-of-fields -1e30))"));
  EXPECT_EQ(std::numeric_limits<int32_t>::max(), relation("r")->min_fields);
  EXPECT_EQ(std::numeric_limits<int32_t>::min(), relation("r")->max_fields);
  EXPECT_EQ(0, defrelation("r (min-number-of-fields 3.9)"
                           " (max-number-of-fields 7))"));
  EXPECT_EQ(3, relation("r")->min_fields);
  EXPECT_EQ(7, relation("r")->max_fields);
  // The 5 is there so that the final 0 must come from ?VARIABLE; enter_def_rel has reset the
  // minimum to 0 already, and without the 5 the clause could do nothing unnoticed.
  EXPECT_EQ(0, defrelation("r (min-number-of-fields 5) (min-number-of-fields "
                           "?VARIABLE) (max-number-of-fields ?VARIABLE))"));
  EXPECT_EQ(0, relation("r")->min_fields);
  EXPECT_EQ(10000, relation("r")->max_fields);
  // A reversed pair is kept as given.
  EXPECT_EQ(0, defrelation("s (min-number-of-fields 9) (max-number-of-fields 2))"));
  EXPECT_EQ(9, relation("s")->min_fields);
  EXPECT_EQ(2, relation("s")->max_fields);
}

// After the error, skip_rest_of_group must end at the limit clause's own ")". One level less and
// the rest of the clause would be read as definitions; one level more and (field 2) would be lost.
// The trailing "(x" shows that the construct itself also ended where it should.
TEST_F(DefrelationTest, BadFieldLimitsReportAndRecoverAtTheirGroup) {
  struct Case {
    const char* clause;
  };
  const Case cases[] = {
      {"(min-number-of-fields)"},       // closed group
      {"(max-number-of-fields)"},       // closed group
      {"(max-number-of-fields (3))"},   // nested group passed over
      {"(min-number-of-fields abc 4)"},  // rest of the group skipped
      {"(max-number-of-fields ?x)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clause);
    SetUp();
    EXPECT_EQ(0, defrelation(std::string("r ") + c.clause + " (field 2)) (x"));
    EXPECT_EQ(Messages{"E Expecting a number for field length definition."},
              take_messages());
    EXPECT_NE(nullptr, field_of("r", 2));
    EXPECT_EQ("(", next_text());
    EXPECT_EQ("x", next_text());
  }
}

// parse_field_definition returns -1 in these cases, but parse_definitions does not look at that
// result: it reads the next token and goes on, so the construct as a whole still returns 0.
TEST_F(DefrelationTest, FieldKeywordWithoutANumber) {
  // A closed (field) skips nothing: the construct's own ")" still ends it.
  EXPECT_EQ(0, defrelation("r (field)) (x"));
  EXPECT_EQ(Messages{"E Field keyword must be followed by a number."},
            take_messages());
  EXPECT_EQ("(", next_text());
  // (field (2) ...) passes over the (2) and then the rest of the clause.
  EXPECT_EQ(0, defrelation("s (field (2) (type WORD)) (field 3)) (x"));
  EXPECT_EQ(Messages{"E Field keyword must be followed by a number."},
            take_messages());
  EXPECT_EQ(nullptr, field_of("s", 2));
  EXPECT_NE(nullptr, field_of("s", 3));
  EXPECT_EQ("(", next_text());
  EXPECT_EQ(0, defrelation("t (field two (type WORD)) (field 3)) (x"));
  EXPECT_EQ(Messages{"E Field keyword must be followed by a number."},
            take_messages());
  EXPECT_NE(nullptr, field_of("t", 3));
}

// The message quotes the token found where the keyword is due. For "()" that is ")", with nothing
// left to skip; for "((x) y)" it is "(", so the nested group is closed before the outer one.
// "fields" shares its first letters with "field" but is compared whole and refused.
TEST_F(DefrelationTest, UnrecognizedDefinitionsAndKeywords) {
  EXPECT_EQ(0, defrelation("r (fields 2 (a)) () ((x) y) (field 2)) (z"));
  EXPECT_EQ((Messages{"E Unrecognized definition: fields inside a defrelation.",
                      "E Unrecognized definition: ) inside a defrelation.",
                      "E Unrecognized definition: ( inside a defrelation."}),
            take_messages());
  EXPECT_NE(nullptr, field_of("r", 2));
  EXPECT_EQ("(", next_text());
  // The same three shapes inside a field clause, where parse_attribute does the recovery. The type
  // group after them must still be applied, which the flags below confirm.
  EXPECT_EQ(0, defrelation(
                   "s (field 2 (kind WORD (x)) () ((y) z) (type NUMBER))) (z"));
  EXPECT_EQ(
      (Messages{"E Unrecognized key word: kind inside a field definition.",
                "E Unrecognized key word: ) inside a field definition.",
                "E Unrecognized key word: ( inside a field definition."}),
      take_messages());
  EXPECT_EQ(0, field_of("s", 2)->word_ok);
  EXPECT_EQ(1, field_of("s", 2)->number_ok);
  EXPECT_EQ("(", next_text());
}

// Between clauses a stray word gives RESYNC and the rest of the construct is left unread.
TEST_F(DefrelationTest, ClauseNotOpeningWithAParenAbandons) {
  EXPECT_EQ(RESYNC, defrelation("r (field 2) field 3)"));
  EXPECT_EQ(Messages{"E Expecting a left paren inside a defrelation."},
            take_messages());
  // Inside a field the error ends at the field's ")" and reading goes on.
  EXPECT_EQ(0, defrelation("s (field 2 type WORD) (field 3)) (x"));
  EXPECT_EQ(Messages{"E Expecting a left paren inside field definition."},
            take_messages());
  // start_field enters the record before the attributes are read, so field 2 exists although its
  // clause was given up.
  EXPECT_NE(nullptr, field_of("s", 2));
  EXPECT_NE(nullptr, field_of("s", 3));
  EXPECT_EQ("(", next_text());
  EXPECT_EQ("x", next_text());
}

// Each input breaks off at another depth. The value loops end on TK_END_OF_FILE as well as on ")";
// with a test for ")" alone they would not finish. Which of the three results comes back is left
// open here; what matters is that the reader returns and has used up its input, where next_text
// gives "stop".
TEST_F(DefrelationTest, EndOfInputInsideTheConstructEnds) {
  const char* inputs[] = {"r", "r (field 2 (allowed-words a b", "r (field 2 (range 1",
                          "r (field 2 (type", "r (field", "r (max-number-of-fields"};
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    int16_t result = defrelation(input);
    EXPECT_TRUE(result == RESYNC || result == -1 || result == 0);
    EXPECT_EQ("stop", next_text());
  }
}

// The range is refused because (type WORD) has already set number_ok to 0, hence the error comes
// ahead of the duplicate warning. The second clause reuses the record through
// clear_field_definition, which drops the word list and allows all three types again.
TEST_F(DefrelationTest, DuplicateFieldStartsFromTheDefaults) {
  EXPECT_EQ(0, defrelation("r (field 2 (type WORD) (allowed-words a)"
                           " (range 1 5))"
                           " (field 2 (allowed-strings \"s\")))"));
  EXPECT_EQ((Messages{"E Type definition does not include NUMBER, RANGE is "
                      "inappropriate.",
                      "W Duplicate field position, redefining values."}),
            take_messages());
  def_rel* r = relation("r");
  ASSERT_NE(nullptr, r->fields);
  EXPECT_EQ(nullptr, r->fields->next);  // one record for position 2
  def_fld* f = r->fields;
  EXPECT_EQ(1, f->word_ok);
  EXPECT_EQ(1, f->string_ok);
  EXPECT_EQ(1, f->number_ok);
  EXPECT_EQ(nullptr, f->allowed_words);
  EXPECT_EQ((std::vector<std::string>{"\"s\""}), words_of(f->allowed_strings));
}

// clear_field_definition resets min_set and max_set but leaves range_min and range_max as they
// were, so 1 and 5 remain in the record. A bound therefore means something only while its flag is
// 1.
TEST_F(DefrelationTest, DuplicateFieldKeepsBoundValuesButNotTheirFlags) {
  EXPECT_EQ(0, defrelation("r (field 2 (range 1 5)) (field 2))"));
  EXPECT_EQ(Messages{"W Duplicate field position, redefining values."},
            take_messages());
  def_fld* f = field_of("r", 2);
  EXPECT_EQ(0, f->min_set);
  EXPECT_EQ(0, f->max_set);
  EXPECT_EQ(1.0f, f->range_min);
  EXPECT_EQ(5.0f, f->range_max);
}

// parse_type_list collects the types in locals and stores them at the closing ")", so a listed set
// replaces the defaults and an empty list allows nothing. ?VARIABLE allows everything at once,
// whatever stands before or after it. Names must match exactly: lower-case word fails, and so does
// "WORD" in quotes, because the quotes are part of the text.
TEST_F(DefrelationTest, TypeLists) {
  struct Case {
    const char* types;
    int word, string, number;
    Messages messages;
  };
  const Case cases[] = {
      {"", 0, 0, 0, {}},
      {"WORD", 1, 0, 0, {}},
      {"NUMBER STRING", 0, 1, 1, {}},
      {"WORD ?VARIABLE", 1, 1, 1, {}},
      {"?VARIABLE NUMBER", 1, 1, 1, {}},
      {"\"WORD\" word 5", 0, 0, 0,
       {"E Unknown field or argument type.", "E Unknown field or argument type.",
        "E Unknown field or argument type."}},
      // A nested group is one bad entry, passed over whole.
      {"(WORD NUMBER) STRING", 0, 1, 0, {"E Unknown field or argument type."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.types);
    SetUp();
    // The allowed-words group behind the types shows that each case, early return and nested group
    // included, stopped at the type group's own ")".
    EXPECT_EQ(0, defrelation(std::string("r (field 2 (type ") + c.types +
                             ") (allowed-words w)))"));
    EXPECT_EQ(c.messages, take_messages());
    def_fld* f = field_of("r", 2);
    EXPECT_EQ(c.word, f->word_ok);
    EXPECT_EQ(c.string, f->string_ok);
    EXPECT_EQ(c.number, f->number_ok);
    EXPECT_EQ((std::vector<std::string>{"w"}), words_of(f->allowed_words));
  }
}

// A wrong value costs one message and the reading goes on, so the values on both sides of it are
// kept. A nested group counts as one wrong value: (b c) is reported as "(" and neither b nor c is
// looked at. The text of ?x is x, without the question mark.
TEST_F(DefrelationTest, AllowedValuesOfTheWrongTypeAreNotEntered) {
  EXPECT_EQ(0, defrelation(
                   "r (field 2 (allowed-words red \"s\" 5 ?x (b c) green)"
                   " (allowed-strings \"a\" b (\"c\") \"d\")"
                   " (allowed-numbers 1 x \"2\" (3) 4)))"));
  EXPECT_EQ((Messages{"E \"s\" is of wrong type. Expecting a WORD.",
                      "E 5 is of wrong type. Expecting a WORD.",
                      "E x is of wrong type. Expecting a WORD.",
                      "E ( is of wrong type. Expecting a WORD.",
                      "E b is of wrong type. Expecting a STRING.",
                      "E ( is of wrong type. Expecting a STRING.",
                      "E x is of wrong type. Expecting a NUMBER.",
                      "E \"2\" is of wrong type. Expecting a NUMBER.",
                      "E ( is of wrong type. Expecting a NUMBER."}),
            take_messages());
  def_fld* f = field_of("r", 2);
  EXPECT_EQ((std::vector<std::string>{"green", "red"}), words_of(f->allowed_words));
  EXPECT_EQ((std::vector<std::string>{"\"d\"", "\"a\""}),
            words_of(f->allowed_strings));
  EXPECT_EQ((std::vector<float>{4, 1}), numbers_of(f->allowed_numbers));
}

// A second allowed-words group adds to the list of the first, so red is met three times: entered
// once, reported twice, count 3. Numbers are compared by value, which makes 1 and 1.0 the same
// entry.
TEST_F(DefrelationTest, DuplicatesAreCountedAndReported) {
  EXPECT_EQ(0, defrelation("r (field 2 (allowed-words red blue red)"
                           " (allowed-words red) (allowed-numbers 1 1.0)))"));
  EXPECT_EQ((Messages{"W <red> has been listed more than once in the allowed list.",
                      "W <red> has been listed more than once in the allowed list.",
                      "W <1.000000> has been listed more than once in the "
                      "allowed list."}),
            take_messages());
  def_fld* f = field_of("r", 2);
  EXPECT_EQ((std::vector<std::string>{"blue", "red"}), words_of(f->allowed_words));
  // blue was entered after red and stands at the head, so red is the next record.
  EXPECT_EQ(3, f->allowed_words->next->count);
  EXPECT_EQ(2, f->allowed_numbers->count);
}

// ?VARIABLE releases the whole list, including a and b from the earlier group, and skips the rest
// of its own group, so d is not entered. An empty list stands for no restriction.
TEST_F(DefrelationTest, VariableInAListMeansAnyValue) {
  EXPECT_EQ(0, defrelation("r (field 2 (allowed-words a b) (allowed-words c"
                           " ?VARIABLE d) (allowed-numbers 1 ?VARIABLE 2)"
                           " (allowed-strings \"s\" ?VARIABLE)))"));
  EXPECT_EQ(Messages{}, take_messages());
  def_fld* f = field_of("r", 2);
  EXPECT_EQ(nullptr, f->allowed_words);
  EXPECT_EQ(nullptr, f->allowed_numbers);
  EXPECT_EQ(nullptr, f->allowed_strings);
}

// The one message serves both orders of the two clauses, since parse_attribute gives the same text
// in either branch.
const char kBoth[] =
    "W Both RANGE and ALLOWED_NUMBERS have been defined for this field, the "
    "RANGE definition will be ignored.";

// In both orders the allowed numbers stay and the range goes. A range that comes second is skipped
// whole, with its nested (x), and field 3 is still read.
TEST_F(DefrelationTest, RangeAndAllowedNumbersTheFirstWins) {
  EXPECT_EQ(0, defrelation("r (field 2 (allowed-numbers 1 2) (range 0 (x) 9))"
                           " (field 3))"));
  EXPECT_EQ(Messages{kBoth}, take_messages());
  def_fld* f = field_of("r", 2);
  EXPECT_EQ((std::vector<float>{2, 1}), numbers_of(f->allowed_numbers));
  EXPECT_EQ(0, f->min_set + f->max_set);
  EXPECT_NE(nullptr, field_of("r", 3));

  // A range that comes first has been stored already, so reset_range takes it back: the flags go
  // to 0 and the bounds return to -1000 and 1000, unlike after a duplicate field, where the old
  // bounds remain.
  EXPECT_EQ(0, defrelation("s (field 2 (range 0 9) (allowed-numbers 1 2)))"));
  EXPECT_EQ(Messages{kBoth}, take_messages());
  f = field_of("s", 2);
  EXPECT_EQ((std::vector<float>{2, 1}), numbers_of(f->allowed_numbers));
  EXPECT_EQ(0, f->min_set + f->max_set);
  EXPECT_EQ(-1000.0f, f->range_min);
  EXPECT_EQ(1000.0f, f->range_max);
}

// Each bound has its own flag, and a bound that is not set keeps its default, -1000 or 1000. A
// wrong lower bound does not end the reading: for "a 5" the error is given and 5 still becomes the
// upper bound. Only a ")" in place of a bound stops early, and as the group is closed by then,
// nothing more may be skipped.
TEST_F(DefrelationTest, RangeBounds) {
  struct Case {
    const char* range;
    int min_set, max_set;
    float min, max;
    Messages messages;
  };
  const Case cases[] = {
      {"1 5", 1, 1, 1, 5, {}},
      {"10 1", 1, 1, 10, 1, {}},  // reversed: kept as given
      {"?VARIABLE 5", 0, 1, -1000, 5, {}},
      {"-3 ?VARIABLE", 1, 0, -3, 1000, {}},
      {"1 5 7 (8)", 1, 1, 1, 5, {}},  // the rest ignored silently
      {"1e39 -1e39", 1, 1, INFINITY, -INFINITY, {}},
      {"", 0, 0, -1000, 1000, {"E Expecting min value to define range."}},
      {"1", 1, 0, 1, 1000, {"E Expecting max value to define range."}},
      {"a 5", 0, 1, -1000, 5,
       {"E Expecting a number for min value to define range."}},
      // The group (1) is passed over whole and 5 is the upper bound.
      {"(1) 5", 0, 1, -1000, 5,
       {"E Expecting a number for min value to define range."}},
      {"1 (5) 6", 1, 0, 1, 1000,
       {"E Expecting a number for max value to define range."}},
      {"1 b", 1, 0, 1, 1000,
       {"E Expecting a number for max value to define range."}},
      {"?x ?y", 0, 0, -1000, 1000,
       {"E Expecting a number for min value to define range.",
        "E Expecting a number for max value to define range."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    SetUp();
    // The type group and field 3 behind the range show where parse_range stopped. One level too
    // far and they would be swallowed, one too short and their tokens would be misread.
    EXPECT_EQ(0, defrelation(std::string("r (field 2 (range ") + c.range +
                             ") (type NUMBER)) (field 3)) (z"));
    EXPECT_EQ(c.messages, take_messages());
    def_fld* f = field_of("r", 2);
    EXPECT_EQ(c.min_set, f->min_set);
    EXPECT_EQ(c.max_set, f->max_set);
    EXPECT_EQ(c.min, f->range_min);
    EXPECT_EQ(c.max, f->range_max);
    EXPECT_EQ(1, f->number_ok);
    EXPECT_EQ(0, f->word_ok);  // the type clause after it was read
    EXPECT_NE(nullptr, field_of("r", 3));
    EXPECT_EQ("(", next_text());
  }
}

// The check uses number_ok at the moment the range is read. A later (type WORD) does not go back
// to it, so s keeps its range flag although numbers are no longer allowed.
TEST_F(DefrelationTest, RangeNeedsNumberInTheTypesReadBeforeIt) {
  EXPECT_EQ(0, defrelation("r (field 2 (type WORD) (range 1 5)))"));
  EXPECT_EQ(Messages{"E Type definition does not include NUMBER, RANGE is "
                     "inappropriate."},
            take_messages());
  EXPECT_EQ(0, field_of("r", 2)->min_set);
  EXPECT_EQ(0, defrelation("s (field 2 (range 1 5) (type WORD)))"));
  EXPECT_EQ(Messages{}, take_messages());
  EXPECT_EQ(1, field_of("s", 2)->min_set);
}

// enter_def_rel resets the two limits and the file but leaves the field list alone. Field 2 thus
// survives from the first definition, while field 3 is found again, cleared and given its new
// type.
TEST_F(DefrelationTest, RedefinitionKeepsFieldsItDoesNotRedefine) {
  EXPECT_EQ(0, defrelation("r (max-number-of-fields 5) (min-number-of-fields 2)"
                           " (field 2 (type WORD)) (field 3 (type NUMBER)))"));
  EXPECT_EQ(0, defrelation("r (field 3 (type STRING)))"));
  EXPECT_EQ((Messages{"W Redefining relation r, erasing old info.",
                      "W Duplicate field position, redefining values."}),
            take_messages());
  def_rel* r = relation("r");
  EXPECT_EQ(10000, r->max_fields);
  EXPECT_EQ(0, r->min_fields);
  EXPECT_EQ(1, field_of("r", 2)->word_ok);
  EXPECT_EQ(0, field_of("r", 2)->number_ok);
  EXPECT_EQ(1, field_of("r", 3)->string_ok);
  EXPECT_EQ(0, field_of("r", 3)->number_ok);
}

// The "after being used" warning depends on knowledge_base.relation_tree, not on the definitions,
// so it appears with or without an earlier definition record.
TEST_F(DefrelationTest, DefinitionAfterUse) {
  use_relation("seen");
  EXPECT_EQ(0, defrelation("seen (field 2))"));
  EXPECT_EQ(Messages{"W Relation seen defined after being used."}, take_messages());

  // A placeholder from verification: the redefinition warning comes first.
  use_relation("checked");
  // require_def_rel finds no definition and returns nullptr, yet leaves a record with origin 0
  // behind. The defrelation that follows finds that record, hence the redefinition warning, and
  // sets its origin to 1.
  EXPECT_EQ(nullptr, require_def_rel("checked"));
  EXPECT_EQ(Messages{"W Relation <checked> used prior to its definition."},
            take_messages());
  EXPECT_EQ(0, relation("checked")->origin);
  EXPECT_EQ(0, defrelation("checked (field 2))"));
  EXPECT_EQ((Messages{"W Redefining relation checked, erasing old info.",
                      "W Relation checked defined after being used."}),
            take_messages());
  EXPECT_EQ(1, relation("checked")->origin);
}

// Only the printed text is cut, by %.40s. The name is stored at its full 60 characters, which is
// how the second definition finds the first.
TEST_F(DefrelationTest, NamesInMessagesAreCutAt40) {
  std::string name(60, 'n');
  EXPECT_EQ(0, defrelation(name + " (field 2)) "));
  EXPECT_EQ(0, defrelation(name + " (" + name + "))"));
  EXPECT_EQ((Messages{"W Redefining relation " + std::string(40, 'n') +
                          ", erasing old info.",
                      "E Unrecognized definition: " + std::string(40, 'n') +
                          " inside a defrelation."}),
            take_messages());
}

// The verbose line and the "after being used" check stand in the same branch of parse_defrelation,
// which template mode skips.
TEST_F(DefrelationTest, VerboseLineOnlyOutsideTemplateMode) {
  settings.verbose = 1;
  EXPECT_EQ(0, defrelation("r (field 2))"));
  EXPECT_EQ("\n\nProcessing defrelation: r.", log_.plain);
  log_.plain.clear();
  feed("t (field 2))");
  EXPECT_EQ(0, parse_template_definition());
  EXPECT_EQ("", log_.plain);
}

// Template mode drops the messages for bogus, x and (colour red) and the one about t being used
// earlier, but an unknown definition and a bad position are still reported.
// parse_template_definition puts the former mode back before it returns.
TEST_F(DefrelationTest, TemplateModeSilencesTheTemplateMessages) {
  use_relation("t");
  feed("t (field 2 (type WORD bogus) (allowed-words a \"s\" 5)"
       " (allowed-numbers 1 x 2) (allowed-strings \"q\" w) (colour red))"
       " (shape 1) (field 1)) (next");
  EXPECT_EQ(0, parse_template_definition());
  EXPECT_EQ(0, is_template_mode());
  // Only the messages that template mode keeps.
  EXPECT_EQ((Messages{"E Unrecognized definition: shape inside a defrelation.",
                      "E Field position, 1, is too big or too small."}),
            take_messages());
  EXPECT_EQ("(", next_text());
  def_rel* r = relation("t");
  EXPECT_EQ(2, r->origin);
  def_fld* f = field_of("t", 2);
  EXPECT_EQ(1, f->word_ok);
  EXPECT_EQ(0, f->number_ok);
  // Any token goes into a word or string list; a non-number is never a number.
  EXPECT_EQ((std::vector<std::string>{"5", "\"s\"", "a"}), words_of(f->allowed_words));
  // The entry at the head came from the number 5 but carries TK_WORD: the kind stored is that of
  // the list, not that of the token.
  EXPECT_EQ(TK_WORD, f->allowed_words->kind);
  EXPECT_EQ((std::vector<std::string>{"w", "\"q\""}), words_of(f->allowed_strings));
  EXPECT_EQ((std::vector<float>{2, 1}), numbers_of(f->allowed_numbers));
}

// The silent error inside field 2 is recovered at the field's ")", so field 3 is read and the
// result is 0. Where the construct's first "(" is due, the x makes the reader return RESYNC,
// equally without a message.
TEST_F(DefrelationTest, TemplateModeAbandonsSilently) {
  feed("t (field 2 type) (field 3)) x)");
  EXPECT_EQ(0, parse_template_definition());
  EXPECT_NE(nullptr, field_of("t", 3));
  feed("u x)");
  EXPECT_EQ(RESYNC, parse_template_definition());
  EXPECT_EQ(Messages{}, take_messages());
  // Redefinition is reported in template mode too.
  feed("u (field 2))");
  EXPECT_EQ(0, parse_template_definition());
  EXPECT_EQ(Messages{"W Redefining relation u, erasing old info."}, take_messages());
}

TEST_F(DefrelationTest, SubParsersServeOtherDefinitions) {
  // As the defexternal reader uses them: after the keyword, into any def_fld.
  def_fld* arg = alloc_def_fld();
  feed("WORD) (allowed-words x y) (range 1 2)");
  parse_type_list(arg);
  EXPECT_EQ(1, arg->word_ok);
  EXPECT_EQ(0, arg->number_ok);
  // The sub-parsers start after their keyword, so the caller has to take the "(" and the keyword
  // itself: two tokens before each further group.
  next_token(run.current_input);
  next_token(run.current_input);
  parse_allowed_words(arg);
  EXPECT_EQ((std::vector<std::string>{"y", "x"}), words_of(arg->allowed_words));
  next_token(run.current_input);
  next_token(run.current_input);
  parse_range(arg);
  EXPECT_EQ(Messages{"E Type definition does not include NUMBER, RANGE is "
                     "inappropriate."},
            take_messages());
  // No relation's list holds this record, so the test has to release it itself.
  release_def_fld_list(arg);
}

// The list runs 5, 2, 3, newest first, so the lookups cover the head, a record further in, an
// absent position and an empty list.
TEST_F(DefrelationTest, FindDefFld) {
  EXPECT_EQ(0, defrelation("r (field 3) (field 2) (field 5))"));
  def_rel* r = relation("r");
  EXPECT_EQ(2, find_def_fld(2, r->fields)->position);
  EXPECT_EQ(5, find_def_fld(5, r->fields)->position);
  EXPECT_EQ(nullptr, find_def_fld(4, r->fields));
  EXPECT_EQ(nullptr, find_def_fld(2, nullptr));
}

// The limit is raised because positions above 10000 would be refused otherwise. start_field looks
// up each position before adding it; walking the list would take about 50000 * 50000 / 2, over a
// billion steps, for the definition and as many again for the lookups below. The time bound is
// there to catch a fall back to that. Field 7 is redefined last, when the index is full.
TEST_F(DefrelationTest, ManyFieldsStayIndexedAndLinear) {
  std::string text = "wide (max-number-of-fields 200000)";
  for (int p = 2; p <= 50001; ++p) text += " (field " + std::to_string(p) + ")";
  text += " (field 7 (type WORD)))";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, defrelation(text));
  EXPECT_EQ(Messages{"W Duplicate field position, redefining values."},
            take_messages());
  def_rel* r = relation("wide");
  for (int p = 2; p <= 50001; ++p) ASSERT_EQ(p, find_field_of(r, p)->position);
  EXPECT_EQ(nullptr, find_field_of(r, 50002));
  EXPECT_EQ(0, find_field_of(r, 7)->number_ok);
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
  EXPECT_LT(seconds.count(), 5.0);
}

// Each value added must be checked against those already listed, since duplicates are reported.
// Comparing every pair would mean about 50 million comparisons per list; the bound of 2 seconds
// guards the cost. All the values differ, so no message may appear.
TEST_F(DefrelationTest, TenThousandAllowedWordsReadQuickly) {
  std::string text = "big (field 2 (allowed-words";
  for (int i = 0; i < 10000; ++i) text += " w" + std::to_string(i);
  text += ") (allowed-numbers";
  for (int i = 0; i < 10000; ++i) text += " " + std::to_string(i);
  text += ")))";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, defrelation(text));
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(Messages{}, take_messages());
  EXPECT_EQ(10000u, words_of(field_of("big", 2)->allowed_words).size());
  EXPECT_EQ(10000u, numbers_of(field_of("big", 2)->allowed_numbers).size());
  EXPECT_LT(seconds.count(), 2.0);
}

// Values at or beyond the limits are clamped before the cast, because converting an out-of-range
// float to an integer is undefined in C++. NaN fails every comparison and so needs its own test.
// 32768 shows that the range is wider than 16 bits.
TEST(TruncateToInt, ClampsAndTruncatesTowardZero) {
  struct Case {
    float value;
    int32_t expected;
  };
  const Case cases[] = {
      {2.7f, 2},
      {-2.7f, -2},
      {0.0f, 0},
      {1e10f, std::numeric_limits<int32_t>::max()},
      {-1e10f, std::numeric_limits<int32_t>::min()},
      {INFINITY, std::numeric_limits<int32_t>::max()},
      {-INFINITY, std::numeric_limits<int32_t>::min()},
      {NAN, 0},
      {32768.0f, 32768},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, truncate_to_int(c.value)) << c.value;
}

// 0.1 lies within the float range and is only rounded, to the same value as the literal 0.1f.
TEST(RoundToFloat, BeyondTheFloatRangeIsInfinite) {
  EXPECT_EQ(INFINITY, round_to_float(1e300));
  EXPECT_EQ(-INFINITY, round_to_float(-1e300));
  EXPECT_EQ(0.1f, round_to_float(0.1));
}

// find_relation_definition answers as find_def_rel does, for symbol texts
// and other copies of a name, a buffer whose text changes, names defined
// after a lookup failed, more names than it keeps, and after the run reset.
TEST_F(DefrelationTest, RememberedDefinitionsAnswerAsTheTree) {
  const std::vector<std::string> names = {"d0", "d1", "d2", "d3", "d4", "d5"};
  // This miss comes before d0 is defined. If it were remembered, the lookups below would go on
  // answering nullptr.
  EXPECT_EQ(find_relation_definition(add_symbol("d0")->text), nullptr);
  for (const std::string& name : names) {
    ASSERT_EQ(0, defrelation(name + " (field 2 (type WORD)))"));
  }
  // One address whose text changes: an answer remembered for the pointer alone would be wrong as
  // soon as the digit is replaced.
  char buffer[3] = "d1";
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < names.size(); ++i) {
      // The step varies the order: round 0 visits 0 to 5 in turn, round 1 goes 0, 2, 4 twice, and
      // round 2 alternates between 0 and 3.
      const std::string& name = names[(i * (round + 1)) % names.size()];
      const char* text = add_symbol(name.c_str())->text;
      def_rel* expected = relation(text);
      ASSERT_NE(expected, nullptr);
      EXPECT_EQ(find_relation_definition(text), expected) << name;
      // Asked twice in a row, since the first call may fill the memo and the second may answer
      // from it; both must give the tree's record.
      EXPECT_EQ(find_relation_definition(text), expected) << name;
      std::string copy = name;
      EXPECT_EQ(find_relation_definition(copy.c_str()), expected) << name;
      buffer[1] = name[1];
      EXPECT_EQ(find_relation_definition(buffer), expected) << name;
    }
  }
  const char* late = add_symbol("late")->text;
  EXPECT_EQ(find_relation_definition(late), nullptr);
  ASSERT_EQ(0, defrelation("late (field 2 (type NUMBER)))"));
  EXPECT_EQ(find_relation_definition(late), relation("late"));
  // The checks reach the new definition: a WORD in a NUMBER field.
  take_messages();
  feed("w");
  next_token(run.current_input);
  check_field_value(late, current_token.kind, 2, current_token.text);
  EXPECT_EQ(1u, take_messages().size());
  // The definitions are released here, so a pointer still remembered would lead to a dead record;
  // reset_defrelation_reader has to drop them before the next lookup.
  release_knowledge_base();
  reset_defrelation_reader();
  for (const std::string& name : names)
    EXPECT_EQ(find_relation_definition(add_symbol(name.c_str())->text), nullptr)
        << name;
  EXPECT_EQ(find_relation_definition(late), nullptr);
}

// find_field_of answers as find_def_fld does on the same list, for positions
// asked before their fields exist, positions beyond the small ones it keeps,
// negative ones, two definitions asked in turn, fields a redefinition adds
// or redefines, and a definition read again after the run reset.
TEST_F(DefrelationTest, RememberedFieldsFollowTheirDefinitions) {
  struct Step {
    const char* definition;  // read before the lookups; nullptr for none
    bool reset;              // the run reset before the definition
    // Asked first: the positions the reader asked about last, whose
    // answers may be remembered from before the fields were added.
    std::vector<int32_t> first;
  };
  // Positions 33 and 40 lie beyond the 32 remembered slots and go through the index, while 31 is
  // the last one kept. In the third step the reader itself asks for 3, finds nothing and remembers
  // that, then pushes the new field. The list head has changed, so the next question about 3 must
  // be answered afresh.
  const Step steps[] = {
      {"a (field 2) (field 4 (type WORD)))", false, {4, 2}},
      {"b (field 3) (field 33))", false, {3}},
      // Adds fields to a, some at positions asked about (and missing) above.
      {"a (field 31) (field 3 (type NUMBER)) (field 40))", false, {3, 31}},
      // Redefines a field in place: the same record, other attributes.
      {"a (field 4 (type STRING)))", false, {4}},
      {nullptr, false, {}},
      {"a (field 5))", true, {5}},
  };
  for (const Step& step : steps) {
    if (step.reset) {
      release_knowledge_base();
      reset_readers();
    }
    if (step.definition != nullptr) {
      ASSERT_NE(RESYNC, defrelation(step.definition));
    }
    take_messages();
    std::vector<int32_t> positions = step.first;
    // The span crosses both edges of the remembered range, below 0 and from 31 to 32, and ends
    // past the highest position defined. Positions in first come up a second time here, when the
    // answer may be a remembered one.
    for (int32_t p = -2; p <= 42; ++p) positions.push_back(p);
    for (int round = 0; round < 2; ++round) {
      // Alternating between a and b makes every change of relation discard the remembered answers,
      // as they belong to one owner at a time.
      for (const char* name : {"a", "b"}) {
        def_rel* r = relation(name);
        for (int32_t p : positions) {
          // After the reset b is no longer defined, and find_field_of must accept a null relation.
          if (r == nullptr) {
            EXPECT_EQ(nullptr, find_field_of(r, p));
            continue;
          }
          // The plain walk of the list is the reference. Records are compared by address, so an
          // equal-looking copy would not pass.
          const def_fld* expected = find_def_fld(p, r->fields);
          ASSERT_EQ(expected, find_field_of(r, p))
              << (step.definition ? step.definition : "-") << " " << name
              << " " << p;
        }
      }
    }
  }
  EXPECT_NE(nullptr, field_of("a", 5));
  EXPECT_EQ(nullptr, field_of("a", 2));
  EXPECT_EQ(nullptr, relation("b"));
}

// A definition read after the run reset may take the records of one read
// before it; nothing remembered of the old one answers for the new.
TEST_F(DefrelationTest, RunResetForgetsRememberedFields) {
  ASSERT_EQ(0, defrelation("a (field 2))"));
  // These questions leave field 2 remembered as found and 3 to 5 as absent. Both are wrong for the
  // next a, which has only field 3, so a leftover answer cannot pass by chance.
  for (int32_t p = 2; p <= 5; ++p)
    EXPECT_EQ(find_def_fld(p, relation("a")->fields), find_field_of(relation("a"), p));
  release_knowledge_base();
  reset_readers();
  ASSERT_EQ(0, defrelation("a (field 3))"));
  def_rel* a = relation("a");
  for (int32_t p = 2; p <= 5; ++p)
    EXPECT_EQ(find_def_fld(p, a->fields), find_field_of(a, p)) << p;
  EXPECT_EQ(3, find_field_of(a, 3)->position);
}

// Redefined fields are seen by the checks at once: the type of field 4
// changes between two checks of the same value.
TEST_F(DefrelationTest, ChecksSeeAFieldRedefinedBetweenThem) {
  ASSERT_EQ(0, defrelation("r (field 4 (type WORD)))"));
  const char* name = add_symbol("r")->text;
  // Puts the word w to field 4 and returns what the check reported; feeding it anew each time
  // keeps the value the same, so a different answer can only come from the definition.
  auto check_word = [&] {
    feed("w");
    next_token(run.current_input);
    check_field_value(name, current_token.kind, 4, current_token.text);
    return take_messages();
  };
  EXPECT_EQ(Messages{}, check_word());
  // Field 4 is cleared and reread in the same record and the list head stays, so a remembered
  // pointer remains valid and must show the new type.
  ASSERT_EQ(0, defrelation("r (field 4 (type NUMBER)))"));
  take_messages();
  EXPECT_EQ(Messages{"E Used a WORD in field 4, which isn't allowed by defrelation."},
            check_word());
  // This redefinition adds field 2 at the head, which discards the remembered answers. Field 4 is
  // not mentioned and stays NUMBER, so the word is still refused.
  ASSERT_EQ(0, defrelation("r (field 2 (type NUMBER)))"));
  take_messages();
  EXPECT_EQ(Messages{"E Used a WORD in field 4, which isn't allowed by defrelation."},
            check_word());
}

// More names than find_relation_definition has places for, so that names
// share places: each answer stays the tree's, in several orders.
TEST_F(DefrelationTest, ManyRememberedDefinitionsShareTheirPlaces) {
  std::vector<const char*> names;
  for (int i = 0; i < 300; ++i) {
    std::string name = "m" + std::to_string(i);
    names.push_back(add_symbol(name.c_str())->text);
    // Every third name stays undefined.
    if (i % 3 != 0) {
      ASSERT_EQ(0, defrelation(name + " (field 2))"));
    }
  }
  for (int round = 1; round <= 3; ++round) {
    for (size_t i = 0; i < names.size(); ++i) {
      // The steps are 3, 5 and 7. Step 3 visits only multiples of 3, the undefined names, three
      // times each; step 5 visits 60 names, five times each, defined and undefined mixed; step 7
      // shares no factor with 300 and reaches every name once.
      const char* text = names[(i * (2 * round + 1)) % names.size()];
      ASSERT_EQ(relation(text), find_relation_definition(text)) << text;
    }
  }
}

}  // namespace
