#include "report/definition_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "driver/scratch_dir.h"
#include "reader/deftemplate.h"
#include "reader/scanner.h"
#include "store/symbol.h"
#include "verify/check_fixture.h"

namespace {

const char* kOpen =
    "\n      (type ?VARIABLE)"
    "\n      (allowed-words ?VARIABLE)"
    "\n      (allowed-strings ?VARIABLE)"
    "\n      (allowed-numbers ?VARIABLE)"
    "\n      (range ?VARIABLE ?VARIABLE)";

// Builds relations by hand and reads definitions through the real readers.
class DefinitionFileTest : public CheckTest {
 protected:
  void SetUp() override {
    CheckTest::SetUp();
    settings.max_field_values = 5;
    run.current_construct_name = "r";
  }
  void TearDown() override {
    settings.max_field_values = 5;
    CheckTest::TearDown();
  }

  // What write runs writes into a stream.
  static std::string written(const std::function<void(FileWriter&)>& write) {
    char* data = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&data, &size);
    {
      FileWriter writer(out);
      write(writer);
    }
    std::fclose(out);
    std::string text(data, size);
    std::free(data);
    return text;
  }

  rel* relation(const char* name) {
    if (knowledge_base.relation_tree.find(name) == nullptr) use_relation(name);
    return knowledge_base.relation_tree.find(name);
  }

  rule* a_rule(const char* name) {
    rule* r = knowledge_base.rule_tree.find(name);
    if (r != nullptr) return r;
    r = alloc_rule();
    r->name = add_symbol(name)->text;
    knowledge_base.rule_tree.insert(r);
    return r;
  }

  void pattern(rel* relation, int32_t count, const char* rule_name = "r1") {
    rr* ref = alloc_rr();
    ref->rule = a_rule(rule_name);
    ref->count = count;
    ref->next = relation->lhs_refs;
    relation->lhs_refs = ref;
  }

  static fld* push_field(fld** list, int32_t position) {
    fld* f = alloc_fld();
    f->position = position;
    f->next = *list;
    *list = f;
    return f;
  }

  static void add_value(fld* f, const char* text, int kind) {
    f->values = add_listed_word(f->values, text, kind, 0);
  }

  // A value list with the given (kind, text) entries, first entry first.
  static wl* values(std::vector<std::pair<int, const char*>> entries) {
    wl* list = nullptr;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      wl* v = alloc_wl();
      v->kind = static_cast<int16_t>(it->first);
      v->value = add_symbol(it->second)->text;
      v->count = 1;
      v->next = list;
      list = v;
    }
    return list;
  }

  std::string write(rel* r) {
    return written([r](FileWriter& out) { write_relation_definition(out, r); });
  }

  void deftemplate(const std::string& rest) {
    feed(rest);
    parse_deftemplate();
  }
};

// ---- Usage bodies ----------------------------------------------------------

TEST_F(DefinitionFileTest, UsageTraceNamesTheClassOfEachList) {
  settings.memory_trace = 1;
  struct Case {
    std::vector<std::pair<int, const char*>> entries;
    int code;
  };
  const Case cases[] = {
      {{{TK_WORD, "a"}, {TK_WORD, "b"}}, 21},
      {{{TK_STRING, "\"s\""}}, 24},
      {{{TK_NUMBER, "1"}, {TK_NUMBER, "2"}, {TK_NUMBER, "3"}}, 23},
      {{{TK_WORD, "a"}, {TK_STRING, "\"s\""}}, 2},
      {{{TK_NUMBER, "1"}, {TK_STRING, "\"s\""}}, 3},
      {{{TK_WORD, "a"}, {TK_NUMBER, "1"}}, 4},
      {{{TK_WORD, "a"}, {TK_STRING, "\"s\""}, {TK_NUMBER, "1"}}, 1},
  };
  for (const Case& c : cases) {
    wl* list = values(c.entries);
    log_.plain.clear();
    written([list](FileWriter& out) { write_field_from_usage(out, list); });
    EXPECT_EQ(log_.plain, format_text("\nType of list is %d and length is %zu", c.code,
                                     c.entries.size()));
    release_wl_list(list);
  }
}

TEST_F(DefinitionFileTest, ValuesOfUnknownKindAreErrorsAndNotWritten) {
  settings.memory_trace = 1;
  wl* list = values({{TK_WORD, "a"}, {TK_SINGLE_VAR, "x"}});
  std::string body = written([list](FileWriter& out) { write_field_from_usage(out, list); });
  EXPECT_EQ(body, "\n      (type WORD)\n      (allowed-words a)");
  EXPECT_EQ(take_messages(), std::vector<std::string>{"E Unknown type in word list"});
  EXPECT_NE(log_.plain.find("\nType is: 14, word is: x"), std::string::npos);
  EXPECT_NE(log_.plain.find("\nType of list is 21 and length is 1"), std::string::npos);
  release_wl_list(list);

  // Nothing usable left: the field says nothing is known.
  list = values({{TK_WILDCARD, "?"}});
  body = written([list](FileWriter& out) { write_field_from_usage(out, list); });
  EXPECT_EQ(body, kOpen);
  release_wl_list(list);
}

// ---- Counts ----------------------------------------------------------------

TEST_F(DefinitionFileTest, CountExtentTracesEachReferenceAndTakesMagnitudes) {
  rel* r = relation("pair");
  pattern(r, 3, "first");
  pattern(r, -2, "second");  // newest first: traced before "first"
  fb* block = alloc_fb();
  block->name = add_symbol("facts")->text;
  knowledge_base.deffacts_list = block;
  fbr* fact = alloc_fbr();
  fact->fact_block = block;
  fact->count = -4;
  r->fact_refs = fact;

  settings.memory_trace = 1;
  int64_t minimum = 1000, maximum = 0;
  count_extent(r->lhs_refs, &minimum, &maximum);
  count_extent(r->fact_refs, &minimum, &maximum);
  EXPECT_EQ(minimum, 2);
  EXPECT_EQ(maximum, 4);
  EXPECT_EQ(log_.plain,
            "\nInside rr, min:  1000, max:     0, obj: second (   -2)"
            "\nInside rr, min:     2, max:     2, obj: first (    3)"
            "\nInside fbr, min:     2, max:     3, obj:    -4");
}

// Every use has more than 1000 fields: the minimum is the smallest of them.
TEST_F(DefinitionFileTest, CountsBeyondSixteenBitsStayRight) {
  rel* r = relation("wide");
  pattern(r, 33000);
  pattern(r, -40000);
  std::string text = write(r);
  EXPECT_NE(text.find("\n   (min-number-of-fields 33000)"), std::string::npos);
  EXPECT_NE(text.find("\n   (max-number-of-fields 40000)"), std::string::npos);
  EXPECT_NE(text.find("\n   (field 40000"), std::string::npos);
  EXPECT_EQ(text.find("\n   (field 40001"), std::string::npos);

  // A count with no 32-bit negation still has its magnitude.
  int64_t minimum = 1000, maximum = 0;
  rr ref{};
  ref.count = INT32_MIN;
  count_extent(&ref, &minimum, &maximum);
  EXPECT_EQ(minimum, 2147483648LL);
  EXPECT_EQ(maximum, 2147483648LL);
}

TEST_F(DefinitionFileTest, RelationNothingCountedLeavesItsFieldCountsOpen) {
  rel* r = relation("lonely");
  EXPECT_EQ(write(r),
            "\n\n(defrelation lonely"
            "\n   (min-number-of-fields ?VARIABLE)"
            "\n   (max-number-of-fields ?VARIABLE)"
            "\n   )");
}

// ---- Relations -------------------------------------------------------------

TEST_F(DefinitionFileTest, FieldValuesAreSortedInPlaceAndOddPositionsPassedOver) {
  rel* r = relation("t");
  pattern(r, 4);
  add_value(push_field(&r->field_values, 3), "c", TK_WORD);
  add_value(push_field(&r->field_values, 1), "t", TK_WORD);   // the name's own field
  add_value(push_field(&r->field_values, 3), "d", TK_WORD);   // a second record of 3
  add_value(push_field(&r->field_values, 2), "b", TK_WORD);
  EXPECT_EQ(write(r),
            "\n\n(defrelation t"
            "\n   (min-number-of-fields 4)"
            "\n   (max-number-of-fields 4)"
            "\n   (field 2\n      (type WORD)\n      (allowed-words b))"
            "\n   (field 3\n      (type WORD)\n      (allowed-words c))" +
                std::string("\n   (field 4") + kOpen + ")" + "\n   )");
  std::vector<int32_t> order;
  for (const fld* f = r->field_values; f != nullptr; f = f->next) order.push_back(f->position);
  EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 3, 3}));
}

TEST_F(DefinitionFileTest, NumbersAreWrittenSoThatTheyReadBackUnchanged) {
  ASSERT_EQ(defrelation("m (field 2 (type NUMBER) (range 0.125 1e40))"
                        " (field 3 (type NUMBER) (allowed-numbers 1.5 -0.001)))"),
            0);
  rel* r = relation("m");
  pattern(r, 3);
  add_value(push_field(&r->field_values, 2), "0.125", TK_NUMBER);
  add_value(push_field(&r->field_values, 3), "1.5", TK_NUMBER);
  std::string text = write(r);
  // Two decimals where they suffice; the exact form where they do not; an
  // infinite bound as a number beyond the float range.
  EXPECT_NE(text.find("\n      (range 0.125 1e39)"), std::string::npos) << text;
  EXPECT_NE(text.find("\n      (allowed-numbers -0.001 1.50)"), std::string::npos) << text;
  EXPECT_EQ(std::strtof("-0.001", nullptr), -0.001f);
}

TEST_F(DefinitionFileTest, WholeNumberBoundsAreWrittenAsPrintfWritesThem) {
  // Whole numbers take a shortcut past printf; it must give the same text.
  const char* bounds[][2] = {{"0", "100"},       {"-5", "3"},       {"-0", "7"},
                             {"16777215", "16777216"}, {"-16777215", "-1"},
                             {"1e30", "2"}};
  for (const auto& bound : bounds) {
    std::string name = std::string("b") + bound[0] + "_" + bound[1];
    ASSERT_EQ(defrelation(name + " (field 2 (type NUMBER) (range " + bound[0] + " " + bound[1] +
                          ")))"),
              0);
    rel* r = relation(add_symbol(name.c_str())->text);
    pattern(r, 2);
    std::string text = write(r);
    char want[128];
    std::snprintf(want, sizeof want, "\n      (range %3.2f %3.2f)",
                  static_cast<double>(std::strtof(bound[0], nullptr)),
                  static_cast<double>(std::strtof(bound[1], nullptr)));
    EXPECT_NE(text.find(want), std::string::npos) << bound[0] << " " << bound[1] << ": " << text;
  }
}

TEST_F(DefinitionFileTest, LongNamesAndValuesAreWrittenWhole) {
  std::string word(60, 'w');
  std::string slot(50, 's');
  ASSERT_EQ(defrelation("long (field 2 (type WORD) (allowed-words " + word + ")))"), 0);
  rel* r = relation("long");
  pattern(r, 2);
  add_value(push_field(&r->field_values, 2), word.c_str(), TK_WORD);
  EXPECT_NE(write(r).find("\n      (allowed-words " + word + ")"), std::string::npos);

  deftemplate("tp (field " + slot + " (type WORD)))");
  rel* t = relation("tp");
  add_value(push_field(&t->field_values, 2), "x", TK_WORD);
  EXPECT_NE(write(t).find("\n   (field " + slot + "\n"), std::string::npos);
}

// ---- Templates -------------------------------------------------------------

TEST_F(DefinitionFileTest, SlotTypesListEveryAllowedTypeInOrder) {
  deftemplate("k (field any) (field num (type NUMBER WORD)) (field none (type)))");
  rel* r = relation("k");
  for (int32_t p : {4, 3, 2}) add_value(push_field(&r->field_values, p), "x", TK_WORD);
  EXPECT_EQ(write(r),
            "\n\n(deftemplate k"
            "\n   (field any\n      (type WORD STRING NUMBER)\n      (default ?NONE))"
            "\n   (field num\n      (type WORD NUMBER)\n      (default ?NONE))"
            "\n   (field none\n      (type ?VARIABLE)\n      (default ?NONE))"
            "\n   )");
}

TEST_F(DefinitionFileTest, MultiFieldSlotIsClosedWhenItsRecordsRunOut) {
  // The multi-field slot m covers positions 3 and 4; 5 and 9 are beyond it.
  deftemplate("b (field one (type WORD)) (multi-field m (max-number-of-elements 2)))");
  rel* r = relation("b");
  for (int32_t p : {9, 5, 4, 3, 2}) add_value(push_field(&r->field_values, p), "v", TK_WORD);
  EXPECT_EQ(write(r),
            "\n\n(deftemplate b"
            "\n   (field one\n      (type WORD)\n      (default ?NONE))"
            "\n   (multi-field m\n      (type WORD STRING NUMBER)\n      (default ?NONE))"
            "\n   )");
}

TEST_F(DefinitionFileTest, SlotRangesReachingPastTheIntegerRangeAreSafe) {
  def_tmp* tmpl = enter_template(add_symbol("big")->text);
  def_slot* slot = add_slot(tmpl, add_symbol("all")->text);
  slot->position = INT32_MAX - 1;
  slot->max_elements = INT32_MAX;
  def_slot* before = add_slot(tmpl, add_symbol("first")->text);
  before->position = 2;
  before->min_elements = before->max_elements = 1;
  fld* records = nullptr;
  push_field(&records, INT32_MAX);
  push_field(&records, INT32_MAX - 1);
  push_field(&records, 0);  // covered by no slot
  std::string text = written([&](FileWriter& out) {
    examine_multi_field_values(out, records, tmpl, nullptr);
  });
  EXPECT_EQ(text,
            "\n   (field first\n      (type ?VARIABLE)\n      (default ?NONE))"
            "\n   (multi-field all\n      (type ?VARIABLE)\n      (default ?NONE))");
  release_fld_list(records);
}

// ---- The file --------------------------------------------------------------

class DefinitionFileOnDisk : public DefinitionFileTest {
 protected:
  void SetUp() override {
    DefinitionFileTest::SetUp();
    ASSERT_FALSE(scratch_.dir().empty());
  }
  std::string path(const char* name) const { return scratch_.path(name); }
  static std::string contents(const std::string& name) { return nolt_test::ScratchDir::contents(name); }
  static void make(const std::string& name, const char* text) { nolt_test::ScratchDir::make(name, text); }
  nolt_test::ScratchDir scratch_;
  FileTable files_;
};

TEST_F(DefinitionFileOnDisk, RunInputsAreTheRuleFilesInUseAndTheTraceFile) {
  std::string one = path("one.qrl"), two = path("two.qrl"), trace = path("run.trace");
  make(one, "x");
  make(two, "x");
  std::snprintf(files_.names[0], sizeof files_.names[0], "%s", one.c_str());
  std::snprintf(files_.names[1], sizeof files_.names[1], "%s", two.c_str());
  std::string two_again = scratch_.dir() + "/./two.qrl";
  EXPECT_TRUE(is_run_input(one.c_str(), files_, 2, nullptr));
  EXPECT_TRUE(is_run_input(two_again.c_str(), files_, 2, nullptr));
  EXPECT_FALSE(is_run_input(two.c_str(), files_, 1, nullptr));  // not in use
  EXPECT_FALSE(is_run_input(path("defs.out").c_str(), files_, 2, nullptr));
  EXPECT_TRUE(is_run_input(trace.c_str(), files_, 2, trace.c_str()));
  EXPECT_FALSE(is_run_input(one.c_str(), files_, -3, nullptr));
  EXPECT_TRUE(is_run_input(one.c_str(), files_, 500, nullptr));  // bounded by the table
}

TEST_F(DefinitionFileOnDisk, AnInputIsNeverOverwritten) {
  std::string rules = path("rules.qrl");
  make(rules, "(deffacts f (a x))\n");
  std::snprintf(files_.names[0], sizeof files_.names[0], "%s", "elsewhere.qrl");
  rel* r = relation("a");
  pattern(r, 2);
  write_definition_file(knowledge_base.relation_tree, rules.c_str(), files_, 1, rules.c_str());
  EXPECT_EQ(contents(rules), "(deffacts f (a x))\n");
  std::vector<std::string> messages = take_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("E Definition file ", 0), 0u) << messages[0];
}

TEST_F(DefinitionFileOnDisk, TheFileIsTruncatedAndEndsWithALineFeed) {
  std::string out = path("defs.out");
  make(out, "old text that must go\n");
  relation("b");
  pattern(relation("a"), 1);
  write_definition_file(knowledge_base.relation_tree, out.c_str(), files_, 0, nullptr);
  EXPECT_EQ(contents(out),
            "\n\n(defrelation a\n   (min-number-of-fields 1)\n   (max-number-of-fields 1)\n   )"
            "\n\n(defrelation b\n   (min-number-of-fields ?VARIABLE)"
            "\n   (max-number-of-fields ?VARIABLE)\n   )\n");
  EXPECT_TRUE(take_messages().empty());
}

TEST_F(DefinitionFileOnDisk, ANameThatCannotBeOpenedIsAnError) {
  std::string out = path("no-such-directory/defs.out");
  pattern(relation("a"), 2);
  write_definition_file(knowledge_base.relation_tree, out.c_str(), files_, 0, nullptr);
  std::vector<std::string> messages = take_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "E Unable to open file " + out.substr(0, 20));
  write_definition_file(knowledge_base.relation_tree, nullptr, files_, 0, nullptr);
  EXPECT_EQ(take_messages(), std::vector<std::string>{"E Unable to open file "});
}

// The file is written walking the definitions beside the relations; each
// relation must still get exactly the definition its name finds. The names
// hold prefixes of each other, bytes above 0x7f, definitions without a
// relation (before, between and after them) and relations without one; a
// run of ascending names turns both trees to their ordered walk, and the
// small case keeps them plain.
TEST_F(DefinitionFileOnDisk, EachRelationIsWrittenWithTheDefinitionOfItsName) {
  for (int many : {0, 1}) {
    release_knowledge_base();
    std::vector<std::string> used = {"b", "ab", "abc", "a\xc3\xa9", "z", "\xc3\xa9t"};
    std::vector<std::string> defined = {"a", "ab", "abd", "a\xc3\xa9", "y", "zz", "\xc3\xa9t"};
    for (int i = 0; many != 0 && i < 120; ++i) {
      std::string name = format_text("n%03d", i);
      used.push_back(name);
      if (i % 3 != 0) defined.push_back(name);
    }
    defined.push_back("n050x");
    // Entered directly: the reader takes no names with such bytes.
    for (const std::string& name : defined) {
      def_rel* d = enter_def_rel(knowledge_base.relation_definitions, add_symbol(name.c_str())->text);
      d->min_fields = 2;
      d->fields = alloc_def_fld();
      d->fields->position = 2;
      d->fields->number_ok = 1;
      d->fields->word_ok = d->fields->string_ok = 0;
    }
    for (const std::string& name : used) {
      rel* r = relation(name.c_str());
      pattern(r, 2);
      push_field(&r->field_values, 2);
    }
    take_messages();
    std::string expected;
    knowledge_base.relation_tree.in_order([&](rel* r) { expected += write(r); });
    std::string out = path("defs.out");
    write_definition_file(knowledge_base.relation_tree, out.c_str(), files_, 0, nullptr);
    EXPECT_EQ(contents(out), expected + "\n") << many;
    // Every relation with a definition, and only those, writes its field
    // from it.
    size_t with_definition = 0, numbers = 0;
    for (const std::string& name : used)
      with_definition += std::count(defined.begin(), defined.end(), name);
    for (size_t at = expected.find("(type NUMBER)"); at != std::string::npos;
         at = expected.find("(type NUMBER)", at + 1))
      ++numbers;
    EXPECT_EQ(numbers, with_definition) << many;
    EXPECT_TRUE(take_messages().empty());
  }
}

TEST_F(DefinitionFileOnDisk, VerboseNamesEachRelationOnTheConsole) {
  settings.verbose = 1;
  pattern(relation("b"), 2);
  pattern(relation("a"), 2);
  write_definition_file(knowledge_base.relation_tree, path("d").c_str(), files_, 0, nullptr);
  EXPECT_EQ(log_.plain, "\nCreating defrelation for a\nCreating defrelation for b");
}

}  // namespace
