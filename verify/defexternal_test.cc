/*
 * Runs the defexternal reader on rule text and checks the record it builds, the messages it prints
 * and the place where it stops reading. Each test feeds text that starts at the function name,
 * then looks the record up in the knowledge base. Many inputs put a valid clause after a faulty
 * one, since only a correct recovery lets that clause take effect. Messages pile up until
 * take_messages empties them, whereas the plain text is cleared before each read. Loops use a new
 * function name per case, because reading a name again adds to its old record and warns.
 */
#include "verify/defexternal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "verify/check_fixture.h"

namespace {

using Messages = std::vector<std::string>;
using Texts = std::vector<std::string>;

class DefexternalTest : public CheckTest {
 protected:
  // The text begins after the opening parenthesis and the keyword, so it needs one closing
  // parenthesis more than it has opening ones.
  int16_t defexternal(const std::string& rest) {
    log_.plain.clear();
    feed(rest);
    return parse_defexternal();
  }

  def_ex* external(const char* name) {
    return find_def_ex(knowledge_base.external_definitions, name);
  }

  // The plain text printed since the last defexternal, without the file's
  // processing banner.
  std::string plain() {
    std::string text = log_.plain;
    size_t banner = text.find("FILENAME: rules.qrl\n");
    // The banner with its newline has 20 characters; what came before it goes as well.
    if (banner != std::string::npos) text.erase(0, banner + 20);
    return text;
  }

  // Positions in list order, which is newest first.
  static std::vector<int32_t> arg_positions(const def_ex* d) {
    std::vector<int32_t> out;
    for (def_fld* f = d->args; f != nullptr; f = f->next) out.push_back(f->position);
    return out;
  }

  // Numbers the function names in a loop that has no counter of its own.
  int count_ = 0;
};

TEST_F(DefexternalTest, ReadsEveryClause) {
  // The text goes on with "(next" after the construct, to show that the reader stops at the right
  // parenthesis. The words after WORD in the second return type are ignored, and 3.9 tests
  // truncation.
  EXPECT_EQ(0, defexternal(
                   "lookup (true-function-name \"c_lookup\")"
                   " (asserts order ship order \"s\") (retracts ?NONE old)"
                   " (min-number-of-args 1) (max-number-of-args 3.9)"
                   " (return-type INTEGER) (return-type WORD extra words)"
                   " (argument 1 (type WORD) (allowed-words a b))"
                   " (argument 2 (type NUMBER) (range 0 10))) (next"));
  EXPECT_EQ(Messages{}, take_messages());
  // Reads one more token, which is the parenthesis in front of next.
  EXPECT_EQ("(", next_text());
  def_ex* d = external("lookup");
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(d, current_def_ex());
  EXPECT_STREQ("lookup", run.current_construct_name);
  EXPECT_STREQ("rules.qrl", d->file);
  // The quotes are part of the stored name.
  EXPECT_STREQ("\"c_lookup\"", d->true_name);
  // Newest first, and order appears twice because duplicates are kept.
  EXPECT_EQ((Texts{"\"s\"", "order", "ship", "order"}), words_of(d->asserts));
  EXPECT_EQ(TK_STRING, d->asserts->kind);
  EXPECT_EQ((Texts{"old"}), words_of(d->retracts));
  EXPECT_EQ(1, d->min_args);
  EXPECT_EQ(3, d->max_args);
  // INTEGER and WORD came from separate clauses and both hold; the string flag was never set.
  EXPECT_EQ(1, d->returns_word);
  EXPECT_EQ(0, d->returns_string);
  EXPECT_EQ(1, d->returns_number);
  EXPECT_EQ((std::vector<int32_t>{2, 1}), arg_positions(d));
  def_fld* a1 = find_argument(d, 1);
  EXPECT_EQ(0, a1->number_ok);
  EXPECT_EQ((Texts{"b", "a"}), words_of(a1->allowed_words));
  def_fld* a2 = find_argument(d, 2);
  EXPECT_EQ(1, a2->max_set);
  EXPECT_EQ(10.0f, a2->range_max);
  // Position 3 lies within the limit but was never defined.
  EXPECT_EQ(nullptr, find_argument(d, 3));
}

TEST_F(DefexternalTest, ReturnTypesAccumulateUntilNone) {
  // The clauses to read and the three flags they should leave.
  struct Case {
    const char* clauses;
    int word, string, number;
  };
  const Case cases[] = {
      {"(return-type INTEGER)", 0, 0, 1},
      {"(return-type FLOAT)", 0, 0, 1},
      {"(return-type STRING)", 0, 1, 0},
      {"(return-type CHARACTER)", 1, 0, 0},
      {"(return-type MULTI)", 1, 1, 1},
      {"(return-type NUMBER) (return-type WORD)", 1, 0, 1},
      {"(return-type MULTI) (return-type NONE)", 0, 0, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh name gives a record with no flags set; with a reused one, flags from the case before
    // would remain.
    std::string name = "f" + std::to_string(n++);
    EXPECT_EQ(0, defexternal(name + " " + c.clauses + ")")) << c.clauses;
    def_ex* d = external(name.c_str());
    EXPECT_EQ(c.word, d->returns_word) << c.clauses;
    EXPECT_EQ(c.string, d->returns_string) << c.clauses;
    EXPECT_EQ(c.number, d->returns_number) << c.clauses;
  }
  EXPECT_EQ(Messages{}, take_messages());
}

TEST_F(DefexternalTest, BadReturnTypeLeavesTheFlags) {
  // The four forms are an unknown word, a quoted type, no type at all and a nested group. They
  // leave different tokens in hand, so each takes its own way through the recovery.
  for (const char* bad : {"(return-type BOOLEAN) (min-number-of-args 2))",
                          "(return-type \"WORD\") (min-number-of-args 2))",
                          "(return-type) (min-number-of-args 2))",
                          "(return-type (WORD) x) (min-number-of-args 2))"}) {
    std::string name = "f" + std::to_string(count_++);
    // STRING is set first, so that a flag wrongly cleared would show as well as one wrongly set.
    EXPECT_EQ(0, defexternal(name + " (return-type STRING) " + bad)) << bad;
    EXPECT_EQ(Messages{"E Expecting NUMBER, STRING, WORD, "}, take_messages()) << bad;
    EXPECT_EQ("MULTI, or NONE for return type", plain()) << bad;
    def_ex* d = external(name.c_str());
    EXPECT_EQ(1, d->returns_string);
    // The sum is 0 only if neither of the other two flags was set.
    EXPECT_EQ(0, d->returns_word + d->returns_number);
    // The clauses after it were read normally.
    EXPECT_EQ(2, d->min_args) << bad;
    take_messages();
  }
}

TEST_F(DefexternalTest, AssertsAndRetractsForms) {
  // The clause, the first pieces of its errors, the plain second piece and the names that should
  // remain.
  struct Case {
    const char* clause;
    Messages messages;
    std::string plain;
    Texts asserts;
  };
  // An unknown variable lets the list go on, so a is still entered after ?x. A number or a group
  // ends it: from "a 5 b" only a is kept.
  const Case cases[] = {
      {"(asserts ?NONE)", {}, "", {}},
      {"(asserts ?VARIABLE a)", {}, "", {"a"}},
      {"(asserts ?x a)",
       {"E Unidentified word, expected VARIABLE or NONE after ?"}, "", {"a"}},
      {"(asserts)", {"E Expecting a word, string, ?NONE "},
       "or ?VARIABLE after asserts in defexternal", {}},
      {"(asserts a 5 b)", {"E Expecting a word, string, ?NONE, or "},
       "?VARIABLE after asserts in defexternal", {"a"}},
      // The "(" opens a group that is closed first.
      {"(asserts a (b) c)", {"E Expecting a word, string, ?NONE, or "},
       "?VARIABLE after asserts in defexternal", {"a"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "f" + std::to_string(n++);
    // The limit of 4 comes after the tested clause. It is read only if recovery stopped at that
    // clause's own parenthesis, neither before nor after it.
    EXPECT_EQ(0, defexternal(name + " " + c.clause + " (max-number-of-args 4))"))
        << c.clause;
    EXPECT_EQ(c.messages, take_messages()) << c.clause;
    EXPECT_EQ(c.plain, plain()) << c.clause;
    def_ex* d = external(name.c_str());
    EXPECT_EQ(c.asserts, words_of(d->asserts)) << c.clause;
    EXPECT_EQ(4, d->max_args) << c.clause;
  }
  // Two faulty clauses in one construct: the empty one is already closed, the other still has to
  // be skipped.
  EXPECT_EQ(0, defexternal("r (retracts) (retracts 1))"));
  EXPECT_EQ((Messages{"E Expecting a word, string, ?NONE ",
                      "E Expecting a word, string, ?NONE, or "}),
            take_messages());
  // The second pieces follow each other without a separator, as neither ends in a newline.
  EXPECT_EQ("or ?VARIABLE after retracts in defexternal"
            "?VARIABLE after retracts in defexternal",
            plain());
}

TEST_F(DefexternalTest, TrueNameAndArgumentLimits) {
  // Each clause parser meets a wrong token and an already closed group, and the last limit meets a
  // nested group. The valid return type at the end proves that all six were left correctly.
  EXPECT_EQ(0, defexternal(
                   "f (true-function-name 5) (true-function-name)"
                   " (min-number-of-args x) (max-number-of-args \"y\")"
                   " (min-number-of-args) (max-number-of-args (3)) (return-type WORD))"));
  EXPECT_EQ((Messages{
                "E Expecting a word or a string for ",
                "E Expecting a word or a string for ",
                "E Expecting a number for argument min-number-of-argument in defexternal",
                "E Expecting a number for argument max-number-of-arguments definition",
                "E Expecting a number for argument min-number-of-argument in defexternal",
                "E Expecting a number for argument max-number-of-arguments definition"}),
            take_messages());
  // Only the true name errors have a second piece; those for the limits are single messages.
  EXPECT_EQ("true-function-name in defexternal"
            "true-function-name in defexternal",
            plain());
  def_ex* d = external("f");
  // Failed clauses leave the defaults: no true name and limits of 0 and 10000.
  EXPECT_EQ(nullptr, d->true_name);
  EXPECT_EQ(0, d->min_args);
  EXPECT_EQ(10000, d->max_args);
  EXPECT_EQ(1, d->returns_word);

  // The limits are first set to 2 and 5, so the ?VARIABLE clauses must actively restore 0 and
  // 10000.
  EXPECT_EQ(0, defexternal("g (true-function-name cg) (min-number-of-args 2)"
                           " (max-number-of-args 5) (min-number-of-args ?VARIABLE)"
                           " (max-number-of-args ?VARIABLE))"));
  d = external("g");
  EXPECT_STREQ("cg", d->true_name);
  EXPECT_EQ(0, d->min_args);
  EXPECT_EQ(10000, d->max_args);
  // Numbers beyond the 32-bit range are clamped.
  EXPECT_EQ(0, defexternal("h (min-number-of-args -1e20) (max-number-of-args 1e20))"));
  // -1e20 lies far below -2147483648 and ends up there; 1e20 stops at 2147483647 in the same way.
  EXPECT_EQ(INT32_MIN, external("h")->min_args);
  EXPECT_EQ(INT32_MAX, external("h")->max_args);
  EXPECT_EQ(Messages{}, take_messages());
}

TEST_F(DefexternalTest, ArgumentPositions) {
  // Position 0 is too small. Position 2.7 is read under the default maximum and becomes 2. Then
  // the maximum drops to 2, so 3 is refused, and the next three have no number after the keyword.
  // The last clause meets the record made from 2.7 and redefines it.
  EXPECT_EQ(0, defexternal(
                   "f (argument 0 (type WORD)) (argument 1) (argument 2.7)"
                   " (max-number-of-args 2) (argument 3) (argument x)"
                   " (argument) (argument (2) (type WORD)) (argument 2 (type NUMBER)))"));
  EXPECT_EQ((Messages{"E Argument position, 0, is too big or too small",
                      "E Argument position, 3, is too big or too small",
                      "E Argument keyword must be followed by a number",
                      "E Argument keyword must be followed by a number",
                      "E Argument keyword must be followed by a number",
                      "W Duplicate argument position, redefining values"}),
            take_messages());
  def_ex* d = external("f");
  // Two records, not three: the duplicate reused the existing one in its old place.
  EXPECT_EQ((std::vector<int32_t>{2, 1}), arg_positions(d));
  // The type NUMBER from the redefinition holds, so words are now refused.
  EXPECT_EQ(0, find_argument(d, 2)->word_ok);
  EXPECT_EQ(1, find_argument(d, 2)->number_ok);
}

TEST_F(DefexternalTest, DuplicateArgumentStartsFromTheDefaults) {
  // The range is refused because the type is WORD alone. The second clause for position 1 then
  // clears what the first one stored.
  EXPECT_EQ(0, defexternal("f (argument 1 (type WORD) (allowed-words a) (range 1 2))"
                           " (argument 1 (allowed-strings \"s\")))"));
  EXPECT_EQ((Messages{"E Type definition does not include NUMBER, RANGE is inappropriate.",
                      "W Duplicate argument position, redefining values"}),
            take_messages());
  def_fld* a = find_argument(external("f"), 1);
  // All three flags are 1, so the sum less 2 is 1: without a type clause the argument accepts
  // every type again, and the earlier WORD restriction is gone.
  EXPECT_EQ(1, a->word_ok + a->string_ok + a->number_ok - 2);
  EXPECT_EQ(nullptr, a->allowed_words);
  EXPECT_EQ((Texts{"\"s\""}), words_of(a->allowed_strings));
}

TEST_F(DefexternalTest, RangeAndAllowedNumbers) {
  const char* kFirst = "W Both RANGE and ALLOWED_NUMBERS have been defined for this ";
  const char* kSecond = "argument.\n        The RANGE definition will be ignored";
  // The list comes first here, so the range is skipped and never stored.
  EXPECT_EQ(0, defexternal("f (argument 1 (allowed-numbers 1 2) (range 0 5)))"));
  EXPECT_EQ(Messages{kFirst}, take_messages());
  EXPECT_EQ(kSecond, plain());
  def_fld* a = find_argument(external("f"), 1);
  EXPECT_EQ(0, a->min_set + a->max_set);
  EXPECT_EQ((std::vector<float>{2, 1}), numbers_of(a->allowed_numbers));

  // Now the range comes first and has already been stored, so it must be taken back: the flags
  // return to 0 and the bounds to -1000 and 1000.
  EXPECT_EQ(0, defexternal("g (argument 1 (range 0 5) (allowed-numbers 7)))"));
  EXPECT_EQ(Messages{kFirst}, take_messages());
  EXPECT_EQ(kSecond, plain());
  a = find_argument(external("g"), 1);
  EXPECT_EQ(0, a->min_set + a->max_set);
  EXPECT_EQ(-1000.0f, a->range_min);
  EXPECT_EQ(1000.0f, a->range_max);
  EXPECT_EQ((std::vector<float>{7}), numbers_of(a->allowed_numbers));

  // The second piece is gated with its Warning.
  settings.style_warnings = 0;
  EXPECT_EQ(0, defexternal("h (argument 1 (allowed-numbers 1) (range 0 5)))"));
  EXPECT_EQ(Messages{}, take_messages());
  EXPECT_EQ("", plain());
}

TEST_F(DefexternalTest, BadArgumentAttributes) {
  // In "()" the closing parenthesis is taken for the keyword, and in "((x) y)" the inner opening
  // one. Each faulty attribute is skipped alone, so the unknown type after them is still reported.
  EXPECT_EQ(0, defexternal("f (argument 1 (kind WORD) () ((x) y) (type FOO))"
                           " (max-number-of-args 4))"));
  EXPECT_EQ((Messages{"E Unrecognized key word: kind inside a argument definition",
                      "E Unrecognized key word: ) inside a argument definition",
                      "E Unrecognized key word: ( inside a argument definition",
                      "E Unknown field or argument type."}),
            take_messages());
  // Shows that the argument ended at its own parenthesis and the defexternal went on.
  EXPECT_EQ(4, external("f")->max_args);
  // An attribute that is not a group: recovery ends at the argument's ")",
  // so the defexternal goes on.
  EXPECT_EQ(0, defexternal("g (argument 1 WORD (type STRING)) (max-number-of-args 4)) (next"));
  EXPECT_EQ(Messages{"E Expecting a left paren inside argument definition"},
            take_messages());
  EXPECT_EQ(4, external("g")->max_args);
  EXPECT_EQ("(", next_text());
}

TEST_F(DefexternalTest, NameAndBodyErrors) {
  // The input, the result, the messages and the text of the first token left unread.
  struct Case {
    const char* input;
    int16_t result;
    Messages messages;
    const char* next;
  };
  // A missing name skips the whole construct, so "(" of "(next" follows. RESYNC skips nothing: in
  // "b x)" the reader stops on x and the parenthesis is next, while in "a)" that parenthesis was
  // itself the wrong token and is already used up.
  const Case cases[] = {
      {"\"f\" (return-type WORD)) (next", -1,
       {"E Expected a name following defexternal keyword!"}, "("},
      {"5 (return-type WORD)) (next", -1,
       {"E Expected a name following defexternal keyword!"}, "("},
      {") (next", -1, {"E Expected a name following defexternal keyword!"}, "("},
      {"(x) (return-type WORD)) (next", -1,
       {"E Expected a name following defexternal keyword!"}, "("},
      {"a) (next", RESYNC, {"E Expecting a left paren inside a defexternal"}, "("},
      {"b x) (next", RESYNC, {"E Expecting a left paren inside a defexternal"}, ")"},
      {"c (return-type WORD) x) (next", RESYNC,
       {"E Expecting a left paren inside a defexternal"}, ")"},
      {"d (bogus 1 (2)) (return-type WORD)) (next", 0,
       {"E Unrecognized definition: bogus inside a defexternal"}, "("},
      {"e () (return-type WORD)) (next", 0,
       {"E Unrecognized definition: ) inside a defexternal"}, "("},
      // End of input ends the construct.
      {"g (return-type WORD", 0, {}, "stop"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, defexternal(c.input)) << c.input;
    EXPECT_EQ(c.messages, take_messages()) << c.input;
    // This reads on in the input, so it must come after the call whose stopping place it shows.
    EXPECT_EQ(c.next, next_text()) << c.input;
  }
}

TEST_F(DefexternalTest, RedefinitionKeepsWhatItDoesNotRedefine) {
  ex* used = alloc_ex();
  used->name = add_symbol("f")->text;
  // An entry in this tree makes f count as used, which brings the first Warning on both reads.
  knowledge_base.external_tree.insert(used);
  EXPECT_EQ(0, defexternal("f (asserts a) (min-number-of-args 1)"
                           " (max-number-of-args 2) (return-type STRING)"
                           " (argument 1 (type WORD)))"));
  EXPECT_EQ(Messages{"W External function f defined after being used.\n"},
            take_messages());
  // Read again with a single clause, so everything else in the record shows what a redefinition
  // leaves alone.
  EXPECT_EQ(0, defexternal("f (asserts b))"));
  EXPECT_EQ((Messages{"W External function f defined after being used.\n",
                      "W Duplicate function definition for <f>, erasing old info"}),
            take_messages());
  def_ex* d = external("f");
  // The new relation is put in front of the old one.
  EXPECT_EQ((Texts{"b", "a"}), words_of(d->asserts));
  // The limits 1 and 2 from the first read are back at their defaults.
  EXPECT_EQ(0, d->min_args);
  EXPECT_EQ(10000, d->max_args);
  EXPECT_EQ(1, d->returns_string);
  ASSERT_NE(nullptr, find_argument(d, 1));
  // The WORD type of argument 1 has survived, so numbers are still refused.
  EXPECT_EQ(0, find_argument(d, 1)->number_ok);
}

TEST_F(DefexternalTest, VerboseProcessingLine) {
  settings.verbose = 1;
  EXPECT_EQ(0, defexternal("f (return-type WORD))"));
  // Compares the raw text instead of plain(), which shows that no banner is printed when there is
  // no message.
  EXPECT_EQ("\n\nProcessing defexternal: f", log_.plain);
}

TEST_F(DefexternalTest, ManyArgumentDefinitionsStayFast) {
  const int kArgs = 20000;
  // The limit has to be raised before the arguments, or every position above the default of 10000
  // would be refused.
  std::string text = "f (max-number-of-args 30000)";
  for (int i = 1; i <= kArgs; ++i)
    text += " (argument " + std::to_string(i) + " (type WORD))";
  // Position 7 was added early and new records go to the front, so it sits near the end of the
  // list, where a search from the head takes longest.
  text += " (argument 7 (type NUMBER)))";
  // A steady clock is not moved by changes to the system time.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, defexternal(text));
  EXPECT_EQ(Messages{"W Duplicate argument position, redefining values"},
            take_messages());
  def_ex* d = external("f");
  // Without an index, 20000 searches through the list would take about 200 million steps here, and
  // about as many again while reading.
  for (int i = 1; i <= kArgs; ++i) ASSERT_NE(nullptr, find_argument(d, i));
  EXPECT_EQ(1, find_argument(d, 7)->number_ok);
  // The neighbour keeps its WORD type, so the redefinition hit position 7 alone.
  EXPECT_EQ(0, find_argument(d, 8)->number_ok);
  // The measured time covers both the reading and the lookups.
  double seconds = std::chrono::duration<double>(
                       std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 5.0);
}

}  // namespace
