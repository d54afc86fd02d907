/*
 * Exercises the defexternal writer on records built by hand, comparing whole output texts rather
 * than fragments, so blanks and line breaks count too. The first tests render one function into
 * memory through write(); the later ones append a whole tree to files in a scratch directory. The
 * records live in the shared knowledge base, and the text of a function is derived from the call
 * counts and literal arguments that a test hangs on it.
 */
#include "report/external_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/scratch_dir.h"
#include "reader/scanner.h"
#include "store/symbol.h"
#include "verify/check_fixture.h"

namespace {

// Body expected for an argument without a literal record. It starts after the head, because the
// heads differ in their blanks from test to test.
const char* kOpen =
    "\n      (type ?VARIABLE)"
    "\n      (allowed-words ?VARIABLE)"
    "\n      (allowed-strings ?VARIABLE)"
    "\n      (allowed-numbers ?VARIABLE)"
    "\n      (range ?VARIABLE ?VARIABLE)";

const char* kFixed =
    "\n   (asserts ?NONE)"
    "\n   (retracts ?NONE)"
    "\n   (return-type NUMBER)";

class ExternalFileTest : public CheckTest {
 protected:
  // The base fixture is set up first, so the limit set here is the one in force. A fatal failure
  // in SetUp keeps the test body from running, so no test goes on without a scratch directory.
  void SetUp() override {
    CheckTest::SetUp();
    settings.max_field_values = 5;
    ASSERT_FALSE(scratch_.dir().empty());
  }

  // Finds or creates, so a test can name the same function repeatedly and keep adding to one
  // record.
  ex* function(const char* name) {
    ex* f = knowledge_base.external_tree.find(name);
    if (f != nullptr) return f;
    f = alloc_ex();
    f->name = add_symbol(name)->text;
    knowledge_base.external_tree.insert(f);
    return f;
  }

  // Works like function() for the caller's side of a reference. Within the fixture this name hides
  // the record type a_rule.
  rule* a_rule(const char* name) {
    rule* r = knowledge_base.rule_tree.find(name);
    if (r != nullptr) return r;
    r = alloc_rule();
    r->name = add_symbol(name)->text;
    knowledge_base.rule_tree.insert(r);
    return r;
  }

  static void push_call(rr** list, rule* r, int32_t count) { add_rule_ref(list, r, count); }

  // Pushes at the front, so the list ends up in the reverse of the order of the calls;
  // OddArgumentRecordsArePassedOver depends on that.
  static void argument(ex* f, int32_t position, const char* text, int kind) {
    fld* a = alloc_fld();
    a->position = position;
    a->values = add_listed_word(nullptr, text, kind, 0);
    a->next = f->arg_values;
    f->arg_values = a;
  }

  // The inner block ends the writer before the stream is closed: its destructor hands over the
  // buffered bytes. Only after fclose are data and size sure to describe the whole text, and the
  // buffer is then the caller's to free.
  std::string write(ex* f) {
    char* data = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&data, &size);
    {
      FileWriter writer(out);
      write_external_definition(writer, f);
    }
    std::fclose(out);
    std::string text(data, size);
    std::free(data);
    return text;
  }

  std::string path(const char* name) const { return scratch_.path(name); }
  static std::string contents(const std::string& name) { return nolt_test::ScratchDir::contents(name); }
  static void make(const std::string& name, const char* text) { nolt_test::ScratchDir::make(name, text); }

  nolt_test::ScratchDir scratch_;
  FileTable files_;
};

// The left call has 3 arguments and the right one 1, giving a maximum of 3 and a minimum of 1. The
// log shows the bounds before each call is counted: 1000 and 0 at the start, then 3 and 3. Only
// argument 3 has a literal, so 1 and 2 stay open.
TEST_F(ExternalFileTest, CountsComeFromTheCallsOnBothSides) {
  ex* f = function("f");
  push_call(&f->lhs_refs, a_rule("left"), 3);
  push_call(&f->rhs_refs, a_rule("right"), 1);
  argument(f, 3, "x", TK_WORD);
  settings.memory_trace = 1;
  EXPECT_EQ(write(f), std::string("\n\n(defexternal f"
                                  "\n   (min-number-of-args 1)"
                                  "\n   (max-number-of-args 3)") +
                          kFixed + "\n   (argument 1" + kOpen + ")" + "\n   (argument 2" +
                          kOpen + ")" + "\n   (argument 3\n      (type WORD)" +
                          "\n      (allowed-words x))" + "\n   )");
  EXPECT_EQ(log_.plain,
            "\nInside rr, min:  1000, max:     0, obj: left (    3)"
            "\nInside rr, min:     3, max:     3, obj: right (    1)"
            "\nType of list is 21 and length is 1");
}

// Once a function has any literal record the heads carry one blank, as in the test above; with
// none at all they carry two.
TEST_F(ExternalFileTest, ArgumentsWithoutLiteralsHaveTwoBlanksInTheirHeads) {
  ex* f = function("g");
  push_call(&f->rhs_refs, a_rule("r"), 2);
  EXPECT_EQ(write(f), std::string("\n\n(defexternal g"
                                  "\n   (min-number-of-args 2)"
                                  "\n   (max-number-of-args 2)") +
                          kFixed + "\n   (argument  1" + kOpen + ")" + "\n   (argument  2" +
                          kOpen + ")" + "\n   )");
}

// The pushes leave the list as a, z, b, yet b is the value written: one record serves argument 1
// and the other is dropped, as is the one at position 0.
TEST_F(ExternalFileTest, OddArgumentRecordsArePassedOver) {
  ex* f = function("h");
  push_call(&f->rhs_refs, a_rule("r"), 1);
  argument(f, 1, "b", TK_WORD);
  argument(f, 0, "z", TK_WORD);  // arguments count from 1
  argument(f, 1, "a", TK_WORD);  // a second record of argument 1, sorted after b
  std::string text = write(f);
  EXPECT_EQ(text, std::string("\n\n(defexternal h"
                              "\n   (min-number-of-args 1)"
                              "\n   (max-number-of-args 1)") +
                      kFixed + "\n   (argument 1\n      (type WORD)\n      (allowed-words b))" +
                      "\n   )");
}

// Without a reference on either side there are no bounds to print and no argument constructs
// follow.
TEST_F(ExternalFileTest, AFunctionNoCallCountedHasOpenArgumentCounts) {
  ex* f = function("never");
  EXPECT_EQ(write(f), std::string("\n\n(defexternal never"
                                  "\n   (min-number-of-args ?VARIABLE)"
                                  "\n   (max-number-of-args ?VARIABLE)") +
                          kFixed + "\n   )");
}

// b is inserted before a, so the output order comes from the tree. A call with count 0 prints 0 as
// both bounds, unlike a function without calls, and the text already in the file stays in front.
TEST_F(ExternalFileTest, TheFunctionsAreAppendedInNameOrder) {
  settings.verbose = 1;
  std::string out = path("defs.out");
  make(out, "relations\n");
  push_call(&function("b")->rhs_refs, a_rule("r"), 0);
  push_call(&function("a")->rhs_refs, a_rule("r"), 0);
  write_external_definitions(knowledge_base.external_tree, out.c_str(), files_, 0, nullptr);
  std::string head = std::string("\n   (min-number-of-args 0)\n   (max-number-of-args 0)") +
                     kFixed + "\n   )";
  EXPECT_EQ(contents(out),
            "relations\n\n\n(defexternal a" + head + "\n\n(defexternal b" + head + "\n");
  EXPECT_EQ(log_.plain, "\nCreating defexternal for a\nCreating defexternal for b");
  EXPECT_TRUE(take_messages().empty());
}

// An empty tree still yields the closing newline.
TEST_F(ExternalFileTest, AppendingCreatesTheFileWhenNeeded) {
  std::string out = path("new.out");
  write_external_definitions(knowledge_base.external_tree, out.c_str(), files_, 0, nullptr);
  EXPECT_EQ(contents(out), "\n");
}

// The count of 1 brings names[0] into the comparison. Both the untouched content and the absence
// of messages matter here.
TEST_F(ExternalFileTest, AnInputIsLeftAloneWithoutASecondMessage) {
  std::string rules = path("rules.qrl");
  make(rules, "(defrule r => (f))\n");
  std::snprintf(files_.names[0], sizeof files_.names[0], "%s", rules.c_str());
  push_call(&function("f")->rhs_refs, a_rule("r"), 0);
  write_external_definitions(knowledge_base.external_tree, rules.c_str(), files_, 1, nullptr);
  EXPECT_EQ(contents(rules), "(defrule r => (f))\n");
  EXPECT_TRUE(take_messages().empty());
}

// Appending can create a file but not its missing directory. The message keeps the first 20
// characters of the path, hence the substr.
TEST_F(ExternalFileTest, ANameThatCannotBeOpenedIsAnError) {
  std::string out = path("missing/defs.out");
  write_external_definitions(knowledge_base.external_tree, out.c_str(), files_, 0, nullptr);
  EXPECT_EQ(take_messages(),
            std::vector<std::string>{"E Unable to open file " + out.substr(0, 20)});
}

}  // namespace
