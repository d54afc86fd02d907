/*
 * Checks literal arguments, variables and argument counts of external function calls against
 * defexternal definitions. Each test first runs define, which reads the definitions into the
 * knowledge base, then calls a check and compares the messages and plain text it leaves in the
 * log. Definitions have to come first, because checking a value for an unknown name warns and
 * enters a placeholder. The variable tests copy one function's argument definition, check it
 * against another function's argument and release the copy themselves.
 */
#include "verify/call_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "verify/check_fixture.h"
#include "verify/defexternal.h"
#include "verify/variable_checks.h"

namespace {

using Messages = std::vector<std::string>;

class CallChecksTest : public CheckTest {
 protected:
  // Reads defexternal constructs ("(defexternal" already stripped; one per
  // element).
  void define(const std::vector<std::string>& constructs) {
    // Every element is fed as an input of its own, so the reader starts at the function name. A
    // failed ASSERT leaves define only, and the calling test runs on.
    for (const std::string& c : constructs) {
      feed(c);
      ASSERT_EQ(0, parse_defexternal()) << c;
    }
    // The definitions must read without a message. This also empties the log, so later comparisons
    // see the output of the check alone.
    ASSERT_EQ(Messages{}, take_messages());
    log_.plain.clear();
  }

  // Messages with the plain text printed after each, as one string per
  // check call.
  std::string check(const char* fn, int kind, int32_t n, const char* text) {
    log_.plain.clear();
    // The text goes through the symbol table, so the check receives a symbol's text and not the
    // caller's literal.
    check_argument_value(fn, kind, n, add_symbol(text)->text);
    return joined();
  }

  std::string joined() {
    std::string out;
    // The bar marks where a message ends. All messages come before all plain text, whatever order
    // they were printed in, so two two-piece errors give both first pieces and then both second
    // pieces.
    for (const std::string& m : take_messages()) out += m + "|";
    out += plain();
    log_.plain.clear();
    return out;
  }

  std::string plain() {
    std::string text = log_.plain;
    size_t banner = text.find("FILENAME: rules.qrl\n");
    // The banner is 20 characters long with its newline; everything up to its end is dropped. The
    // text stays whole when no banner was printed.
    if (banner != std::string::npos) text.erase(0, banner + 20);
    return text;
  }
};

TEST_F(CallChecksTest, UndefinedFunctionWarnsOnceAndAcceptsAnything) {
  EXPECT_EQ("W External function <calc> used prior to its definition.|",
            check("calc", TK_WORD, 1, "x"));
  // The first call left a record for calc, so this one is silent. The record has no argument
  // definitions, so a number in position 2 passes as the word in position 1 did.
  EXPECT_EQ("", check("calc", TK_NUMBER, 2, "5"));
  def_ex* placeholder = find_def_ex(knowledge_base.external_definitions, "calc");
  ASSERT_NE(nullptr, placeholder);
  EXPECT_EQ(nullptr, placeholder->args);
  EXPECT_EQ(10000, placeholder->max_args);
  // Asking again returns the same record instead of making a second one, and without another
  // Warning.
  EXPECT_EQ(placeholder, require_def_ex("calc"));
  EXPECT_EQ(Messages{}, take_messages());
  // The end-of-call check finds the placeholder too.
  check_argument_count("calc", 7);
  EXPECT_EQ(Messages{}, take_messages());
}

TEST_F(CallChecksTest, LiteralArguments) {
  // Arguments 1 to 3 have both a type and a restriction; argument 4 has only a number list.
  define({"f (argument 1 (type WORD) (allowed-words red green))"
          " (argument 2 (type NUMBER) (range 0 10))"
          " (argument 3 (type STRING) (allowed-strings \"a\" \"b\"))"
          " (argument 4 (allowed-numbers 1 2.5)))"});
  struct Case {
    int kind;
    int32_t n;
    const char* text;
    // A two-piece error reads as first piece, bar, second piece.
    std::string expected;
  };
  // The type is tested before the list: the string "red" fails as a STRING although the word red
  // is allowed. The range includes its end, so 10 passes and 11 fails. Numbers are compared by
  // value, so 2.50 matches the listed 2.5.
  const Case cases[] = {
      {TK_WORD, 1, "red", ""},
      {TK_WORD, 1, "blue",
       "E Used a WORD (blue) in argument 1 that is not in the|"
       "\n        ALLOWED_WORDS list"},
      {TK_STRING, 1, "\"red\"",
       "E Used a STRING in argument 1, which isn't allowed|\n        by defexternal f"},
      {TK_NUMBER, 1, "3",
       "E Used a NUMBER in argument 1, which isn't allowed|\n        by defexternal f"},
      {TK_WORD, 2, "x",
       "E Used a WORD in argument 2, which isn't allowed|\n        by defexternal f"},
      {TK_NUMBER, 2, "10", ""},
      {TK_NUMBER, 2, "11",
       "E Used a value (11.000000) in argument 2 greater than range max (10.000000)|"},
      {TK_NUMBER, 2, "-0.5",
       "E Used a value (-0.500000) in argument 2 smaller than range min (0.000000)|"},
      {TK_STRING, 3, "\"c\"",
       "E Used a STRING (\"c\") in argument 3 that is not in the|"
       "\n        ALLOWED_STRINGS list"},
      {TK_STRING, 3, "\"b\"", ""},
      {TK_NUMBER, 4, "2.50", ""},
      {TK_NUMBER, 4, "3",
       "E Used a NUMBER (3) in argument 4 that is not |in the\n"
       "        ALLOWED_NUMBERS list"},
      // Undefined positions and other token kinds accept anything.
      {TK_WORD, 5, "anything", ""},
      {TK_SINGLE_VAR, 1, "v", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, check("f", c.kind, c.n, c.text)) << c.text;
}

TEST_F(CallChecksTest, NumbersBeyondTheFloatRangeAreInfinite) {
  define({"f (argument 1 (range 0 10)))"});
  // 1e400 is more than a double can hold. It becomes infinity, which prints as inf and fails the
  // upper bound like any other large value.
  std::string out = check("f", TK_NUMBER, 1, "1e400");
  EXPECT_EQ("E Used a value (inf) in argument 1 greater than range max (10.000000)|",
            out);
}

TEST_F(CallChecksTest, CopyArgumentDefinition) {
  define({"f (argument 2 (type WORD) (allowed-words a b)))"});
  // The copy describes argument 2 but carries position 0, and the caller has to release it.
  def_fld* copy = copy_argument_definition("f", 2);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(0, copy->position);
  EXPECT_EQ(1, copy->word_ok);
  EXPECT_EQ(0, copy->number_ok);
  EXPECT_EQ(2u, words_of(copy->allowed_words).size());
  release_def_fld_list(copy);
  // Argument 1 of f has no definition, which gives nullptr silently. The unknown function g gives
  // nullptr too, but with the one Warning expected below.
  EXPECT_EQ(nullptr, copy_argument_definition("f", 1));
  EXPECT_EQ(nullptr, copy_argument_definition("g", 1));
  EXPECT_EQ(Messages{"W External function <g> used prior to its definition."},
            take_messages());
}

TEST_F(CallChecksTest, VariableOfTheWrongType) {
  define({"f (argument 1 (type NUMBER)))", "w (argument 1 (type WORD)))"});
  def_fld* acc = copy_argument_definition("w", 1);
  // The copied definition admits WORD and f admits NUMBER, so no type suits both. For
  // kRhsOccurrence this is an ERROR; the same conflict under kLhsOccurrence is a Warning.
  check_variable_argument("f", "x", acc, 1, kRhsOccurrence);
  EXPECT_EQ("E Variable <x> is of the wrong type for argument 1 |"
            "\n        of defexternal <f>",
            joined());
  release_def_fld_list(acc);

  acc = copy_argument_definition("w", 1);
  check_variable_argument("f", "x", acc, 1, kLhsOccurrence);
  EXPECT_EQ("W Due to the inconsistency of the field definitions, this rule MAY NOT fire |"
            "\n        variable <x> has incompatible type definitions",
            joined());
  // The second piece vanishes with its Warning.
  settings.style_warnings = 0;
  check_variable_argument("f", "x", acc, 1, kLhsOccurrence);
  EXPECT_EQ("", joined());
  release_def_fld_list(acc);
}

TEST_F(CallChecksTest, VariableSharedAllowedValues) {
  define({"a (argument 1 (type WORD) (allowed-words red green)))",
          "b (argument 1 (type WORD) (allowed-words green blue)))",
          "c (argument 1 (type WORD) (allowed-words pink)))"});
  def_fld* acc = copy_argument_definition("a", 1);
  check_variable_argument("b", "x", acc, 1, kRhsOccurrence);
  EXPECT_EQ("", joined());
  // The lists red, green and green, blue share green alone. Only the kLhsOccurrence call reports
  // the single remaining value; the call before it was silent.
  check_variable_argument("b", "x", acc, 1, kLhsOccurrence);
  EXPECT_EQ("W Argument definitions allow variable <x> only one possible value|",
            joined());
  // Neither red nor green matches pink. This kind of occurrence yields two errors, where the
  // kRhsOccurrence call further down yields one.
  check_variable_argument("c", "x", acc, 1, kLhsOccurrence);
  EXPECT_EQ("E Variable <x> used in arguments whose ALLOWED_WORDS definitions|"
            "E Argument definitions won't allow this rule to fire since |"
            "\n        have no common values"
            "variable\n        <x> has no common allowed values",
            joined());
  release_def_fld_list(acc);
  // Learning mode does not spare the report.
  settings.add_rule_values = 1;
  // A new copy starts again from red and green.
  acc = copy_argument_definition("a", 1);
  check_variable_argument("c", "x", acc, 1, kRhsOccurrence);
  EXPECT_EQ("E Variable <x> used in arguments whose ALLOWED_WORDS definitions|"
            "\n        have no common values",
            joined());
  release_def_fld_list(acc);
}

TEST_F(CallChecksTest, VariableStringsAndUndefinedArguments) {
  define({"s (argument 1 (type STRING) (allowed-strings \"p\")))",
          "t (argument 1 (type STRING) (allowed-strings \"q\")))"});
  def_fld* acc = copy_argument_definition("s", 1);
  check_variable_argument("t", "y", acc, 1, kRhsOccurrence);
  EXPECT_EQ("E Variable <y> used in arguments whose ALLOWED_STRINGS definitions|"
            "\n        have no common values",
            joined());
  // An argument without definition leaves the accumulated one alone.
  check_variable_argument("t", "y", acc, 2, kLhsOccurrence);
  // The unknown function brings its Warning, but the accumulated definition still accepts strings
  // afterwards.
  check_variable_argument("nodef", "y", acc, 1, kLhsOccurrence);
  EXPECT_EQ("W External function <nodef> used prior to its definition.|", joined());
  EXPECT_EQ(1, acc->string_ok);
  release_def_fld_list(acc);
}

TEST_F(CallChecksTest, ArgumentCount) {
  define({"f (min-number-of-args 1) (max-number-of-args 2))"});
  // Both limits are inclusive: 1 and 2 pass, while 3 and 0 give the same message.
  check_argument_count("f", 1);
  check_argument_count("f", 2);
  EXPECT_EQ("", joined());
  check_argument_count("f", 3);
  EXPECT_EQ("E Number of arguments mismatch\n|        -- expected between 1 and 2 --\n",
            joined());
  check_argument_count("f", 0);
  EXPECT_EQ("E Number of arguments mismatch\n|        -- expected between 1 and 2 --\n",
            joined());
  // No definition: the Warning cuts the name at 20 characters and no
  // placeholder is made.
  check_argument_count("a_very_long_function_name", 0);
  EXPECT_EQ("W External function <a_very_long_function> used prior to its definition.|",
            joined());
  // The search uses the full name, not the shortened one from the message. An unknown name in
  // check_argument_value does leave a record, as calc showed.
  EXPECT_EQ(nullptr, find_def_ex(knowledge_base.external_definitions,
                                 "a_very_long_function_name"));
  // With this setting off, even 3 arguments against a maximum of 2 go unreported.
  settings.verify_with_defrelations = 0;
  check_argument_count("f", 3);
  EXPECT_EQ("", joined());
}

}  // namespace
