#include "reader/fields.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "reader/defrule.h"
#include "reader/variables.h"
#include "store/symbol.h"
#include "verify/check_fixture.h"

namespace {

class FieldsTest : public CheckTest {
 protected:
  void SetUp() override {
    CheckTest::SetUp();
    settings.verify_with_defrelations = 0;
    current_rule = nullptr;
    reset_rule_variables();
  }
  void TearDown() override {
    reset_rule_variables();
    CheckTest::TearDown();
  }

  // The relation of that name, entered when the tree does not have it (the
  // tree takes only names it does not hold yet).
  rel* relation(const char* name) {
    if (rel* known = knowledge_base.relation_tree.find(name)) return known;
    rel* r = alloc_rel();
    r->name = add_symbol(name)->text;
    knowledge_base.relation_tree.insert(r);
    return r;
  }

  int32_t scan(rel* r, const std::string& text, int mode) {
    feed(text);
    TokenSource source = stream_source();
    return scan_fields(r, source, mode, 0, nullptr, 0);
  }

  // "position: value*count ..." newest first, for comparing value lists.
  static std::string values_of(const rel* r) {
    std::string out;
    for (const fld* f = r->field_values; f != nullptr; f = f->next) {
      out += std::to_string(f->position) + ":";
      for (const wl* w = f->values; w != nullptr; w = w->next)
        out += std::string(" ") + w->value + "*" + std::to_string(w->count);
      out += f->next != nullptr ? "; " : "";
    }
    return out;
  }

  // A buffered pattern from token kinds and texts.
  field* buffer(const std::vector<std::pair<int, const char*>>& tokens) {
    field* head = nullptr;
    field** tail = &head;
    for (const auto& [kind, text] : tokens) {
      field* f = alloc_field();
      f->kind = kind;
      f->text = add_symbol(text)->text;
      *tail = f;
      tail = &f->next;
    }
    return head;
  }
};

struct CountCase {
  const char* fields;  // the tokens after the relation name
  int mode;
  int32_t count;
  std::vector<std::string> messages;
  const char* next;  // the token the caller meets afterwards
};

TEST_F(FieldsTest, CountsAndMessages) {
  const std::string wild = "E Wildcard used in an inappropriate place.";
  const std::string punt = "E Unexpected Left Parentheses! Punting from rule.";
  const std::vector<CountCase> cases = {
      {"a&b c) next", kPatternMode, 3, {}, "next"},
      {"a|b|c) next", kPatternMode, 2, {}, "next"},
      {"?x $?y) next", kPatternMode, -3, {}, "next"},
      {"$?x $?y) next", kPatternMode, -3,
       {"W Multiple $? variables used in a single pattern."}, "next"},
      {"$? ?x $?) next", kPatternMode, -4,
       {"W Multiple $? variables used in a single pattern."}, "next"},
      {"a ? b) next", kFactMode, 4, {wild}, "next"},
      {"$? a) next", kFactMode, -3, {wild}, "next"},
      {"$?x $?y) next", kFactMode, -3,
       {"E Variable <x> used before being bound!",
        "E Variable <y> used before being bound!"},
       "next"},
      {"a = b : c) next", kPatternMode, 4, {}, "next"},
      {"~a ~?x) next", kPatternMode, 3,
       {"E Variable <x> used before being bound."}, "next"},
      // A computed field counts one position; "=()" closes itself.
      {"=(+ 1 2) b) next", kPatternMode, 3, {}, "next"},
      {"= a (+ 1 2)) next", kPatternMode, 3, {}, "next"},
      {"=() b) next", kPatternMode, 3, {}, "next"},
      {":((1) 2) b) next", kPatternMode, 3, {}, "next"},
      // The punted field's group and the rest of the fact are passed over.
      {"a (x (y)) b) next", kFactMode, 0, {punt}, "next"},
      {"(x) next) after", kPatternMode, 0, {punt}, "after"},
      {"<- a => b) next", kPatternMode, 3,
       {"E Unknown symbol found!", "E Unknown symbol found!"}, "next"},
      // The end of input stands for the missing ")".
      {"a b", kFactMode, 3, {}, "stop"},
      {"a =(+ 1", kFactMode, 3, {}, "stop"},
      {"a (b", kFactMode, 0, {punt}, "stop"},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.fields);
    reset_rule_variables();
    EXPECT_EQ(scan(relation("foo"), c.fields, c.mode), c.count);
    EXPECT_EQ(take_messages(), c.messages);
    EXPECT_EQ(next_text(), c.next);
  }
}

TEST_F(FieldsTest, LiteralsAreRecordedByPositionWithCounts) {
  rel* foo = relation("foo");
  EXPECT_EQ(scan(foo, "a&b c)", kPatternMode), 3);
  EXPECT_EQ(values_of(foo), "3: c*1; 2: b*1 a*1");
  EXPECT_EQ(scan(foo, "a \"s\" 4)", kFactMode), 4);
  EXPECT_EQ(values_of(foo), "4: 4*1; 3: \"s\"*1 c*1; 2: b*1 a*2");
  EXPECT_TRUE(take_messages().empty());
  EXPECT_EQ(foo->field_values->values->kind, TK_NUMBER);
}

TEST_F(FieldsTest, LiteralsAreCheckedWhileVerifying) {
  settings.verify_with_defrelations = 1;
  rel* foo = relation("foo");
  EXPECT_EQ(scan(foo, "a b)", kFactMode), 3);
  // One placeholder warning for the relation, at its first literal.
  EXPECT_EQ(take_messages(),
            std::vector<std::string>{
                "W Relation <foo> used prior to its definition."});
}

TEST_F(FieldsTest, LongFactStaysLinear) {
  const int n = 200000;
  std::string text;
  for (int i = 0; i < n; ++i) text += "v" + std::to_string(i) + " ";
  text += ")";
  rel* wide = relation("wide");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(scan(wide, text, kFactMode), n + 1);
  EXPECT_EQ(scan(wide, text, kFactMode), n + 1);
  double seconds = std::chrono::duration<double>(
                       std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 20.0);
  int fields = 0;
  for (const fld* f = wide->field_values; f != nullptr; f = f->next) {
    ++fields;
    ASSERT_EQ(f->values->count, 2) << f->position;
  }
  EXPECT_EQ(fields, n);
  // A released relation leaves nothing behind that a new one could meet.
  reset_knowledge_base();
  rel* again = relation("wide");
  EXPECT_EQ(scan(again, "x y)", kFactMode), 3);
  EXPECT_EQ(values_of(again), "3: y*1; 2: x*1");
}

TEST_F(FieldsTest, RepeatedScanRecordsLiteralsOnly) {
  field* tokens = buffer({{TK_SINGLE_VAR, "x"},
                          {TK_WORD, "red"},
                          {TK_MULTI_VAR, "x"},
                          {TK_RPAREN, ")"}});
  rel* colour = relation("colour");
  rel* size = relation("size");
  TokenSource first = buffered_source(tokens);
  EXPECT_EQ(scan_fields(colour, first, kPatternMode, 0, nullptr, 0), -4);
  TokenSource second = buffered_source(tokens, true);
  EXPECT_EQ(scan_fields(size, second, kPatternMode, 0, nullptr, 0), -4);
  // The single-and-multiple error comes from the first scan only, and the
  // variable keeps the occurrences of one written pattern.
  EXPECT_EQ(take_messages(),
            std::vector<std::string>{
                "E Variable <x> bound to both single and multiple fields."});
  var* x = find_value_variable("x");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->occurrences, 2);
  EXPECT_EQ(x->relation, colour);
  EXPECT_EQ(values_of(size), "3: red*1");
  release_field_list(tokens);
}

TEST_F(FieldsTest, BufferedNumbersAreParsedAgain) {
  field* tokens = buffer({{TK_NUMBER, "-2.5e1"}, {TK_RPAREN, ")"}});
  TokenSource source = buffered_source(tokens);
  EXPECT_EQ(source_next_token(source), TK_NUMBER);
  EXPECT_EQ(current_token.number, -25.0f);
  EXPECT_EQ(source_next_token(source), TK_RPAREN);
  EXPECT_EQ(source_next_token(source), TK_END_OF_FILE);
  EXPECT_EQ(source_next_token(source), TK_END_OF_FILE);
  release_field_list(tokens);
}

TEST_F(FieldsTest, TemplateNegationNeedsASingleSlotOccurrence) {
  field* slots = buffer({{TK_SINGLE_VAR, "x"}, {TK_SINGLE_VAR, "y"}});
  slots->kind = 2;        // x stands twice in the template pattern
  slots->next->kind = 1;  // y once
  feed("~?x ~?y)");
  TokenSource source = stream_source();
  scan_fields(relation("t"), source, kPatternMode, 0, slots, 1);
  // Only y is a negated use (and so unbound); x is bound by this occurrence.
  EXPECT_EQ(take_messages(),
            std::vector<std::string>{"E Variable <y> used before being bound."});
  EXPECT_NE(find_value_variable("x"), nullptr);
  release_field_list(slots);
}

struct ExpressionCase {
  const char* text;  // after the "(" that opened the expression
  int mode;
  int check_all;
  std::vector<std::string> messages;
};

TEST_F(FieldsTest, ExpressionDepthAndMessages) {
  const std::string all = "W Pattern contains all variables!";
  const std::vector<ExpressionCase> cases = {
      {"+ (()) ((1)) (()2)) next", kActionMode, 0, {}},
      {"() ()) next", kActionMode, 0, {}},
      {"(((((1)))))) next", kActionMode, 0, {}},
      {"?y ?z) next", kPatternMode, 1, {all}},
      {"?y (+ ?z) $?w ? $?) next", kPatternMode, 1, {all}},
      {"?y (+ ?z 1)) next", kPatternMode, 1, {}},
      {"?y a) next", kPatternMode, 1, {}},
      {"?y \"s\") next", kPatternMode, 1, {}},
      {"?y ?) next", kActionMode, 0,
       {"E Variable <y> used before being bound!",
        "E Wildcard used in an inappropriate place."}},
  };
  for (const ExpressionCase& c : cases) {
    SCOPED_TRACE(c.text);
    reset_rule_variables();
    feed(c.text);
    TokenSource source = stream_source();
    scan_expression(source, c.mode, 0, c.check_all);
    EXPECT_EQ(take_messages(), c.messages);
    EXPECT_EQ(next_text(), "next");
  }
}

TEST_F(FieldsTest, ExpressionExaminesTheTokenInHand) {
  feed("?y 1) next");
  next_token(run.current_input);
  TokenSource source = stream_source();
  scan_expression(source, kActionMode, 0, 0, 1);
  EXPECT_EQ(take_messages(),
            std::vector<std::string>{"E Variable <y> used before being bound!"});
  EXPECT_EQ(next_text(), "next");
  // A "(" in hand opens a further level.
  feed("(+ 1) 2) next");
  next_token(run.current_input);
  source = stream_source();
  scan_expression(source, kActionMode, 0, 0, 1);
  EXPECT_EQ(next_text(), "next");
}

TEST_F(FieldsTest, DeepNestingNeedsNoStack) {
  const int depth = 1000000;
  std::string text(depth, '(');
  text += std::string(depth + 1, ')') + " next";
  feed(text);
  TokenSource source = stream_source();
  scan_expression(source, kActionMode, 0, 0);
  EXPECT_EQ(next_text(), "next");
  // Unclosed, the expression ends at the end of input.
  feed(std::string(depth, '('));
  source = stream_source();
  scan_expression(source, kActionMode, 0, 0);
  EXPECT_EQ(next_text(), "stop");
}

// A replayed entry's symbol is the symbol of its text whatever the
// source's symbol list says: a listed symbol of another text, an empty
// slot and entries past the list are all looked up.
TEST_F(FieldsTest, ReplayedEntriesCarryTheSymbolsOfTheirTexts) {
  field* tokens = buffer({{TK_SINGLE_VAR, "x"}, {TK_WORD, "w"}, {TK_NUMBER, "12"},
                          {TK_LPAREN, "("}, {TK_STRING, "\"s\""}, {TK_NUMBER, "-0"},
                          {TK_RPAREN, ")"}});
  symbol* listed[] = {add_symbol("x"), add_symbol("not-w"), nullptr, add_symbol("(")};
  TokenSource source = buffered_source(tokens);
  source.symbols = listed;
  source.known_symbols = 4;
  for (field* f = tokens; f != nullptr; f = f->next) {
    SCOPED_TRACE(f->text);
    ASSERT_EQ(source_next_token(source), f->kind);
    EXPECT_EQ(current_token.text, f->text);
    bool interned = f->kind != TK_LPAREN && f->kind != TK_RPAREN;
    EXPECT_EQ(current_token.sym, interned ? add_symbol(f->text) : nullptr);
    float number = f->kind == TK_NUMBER
                       ? static_cast<float>(std::strtod(f->text, nullptr))
                       : 0.0f;
    EXPECT_EQ(current_token.number, number);
    EXPECT_EQ(std::signbit(current_token.number), std::signbit(number));
  }
  EXPECT_EQ(source_next_token(source), TK_END_OF_FILE);
  release_field_list(tokens);
}

// find_relation answers as the tree does, for symbol texts and other
// copies of a name, a buffer whose text changes, names entered after a
// lookup failed, more names than it keeps, and after the run reset.
TEST_F(FieldsTest, RememberedRelationsAnswerAsTheTree) {
  const std::vector<std::string> names = {"r0", "r1", "r2", "r3", "r4", "r5"};
  auto tree_find = [](const char* name) {
    return knowledge_base.relation_tree.find(name);
  };
  EXPECT_EQ(find_relation("r0"), nullptr);
  for (const std::string& name : names) relation(name.c_str());
  char buffer[3] = "r1";
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[(i * (round + 1)) % names.size()];
      const char* text = add_symbol(name.c_str())->text;
      ASSERT_NE(tree_find(text), nullptr);
      EXPECT_EQ(find_relation(text), tree_find(text)) << name;
      EXPECT_EQ(find_relation(text), tree_find(text)) << name;
      std::string copy = name;
      EXPECT_EQ(find_relation(copy.c_str()), tree_find(text)) << name;
      buffer[1] = name[1];
      EXPECT_EQ(find_relation(buffer), tree_find(text)) << name;
    }
  }
  const char* late = add_symbol("late")->text;
  EXPECT_EQ(find_relation(late), nullptr);
  rel* entered = relation("late");
  EXPECT_EQ(find_relation(late), entered);
  release_knowledge_base();
  reset_fields_reader();
  for (const std::string& name : names)
    EXPECT_EQ(find_relation(add_symbol(name.c_str())->text), nullptr) << name;
  EXPECT_EQ(find_relation(late), nullptr);
}

// The fld records of relations whose facts come in turn, of lengths below
// and beyond the small positions remembered, stay one per position with
// every value counted, also after their lists are reordered (as the
// definition file's sort does) with the head changed or kept.
TEST_F(FieldsTest, ValueRecordsFollowTheirRelations) {
  rel* relations[] = {relation("p"), relation("q"), relation("r")};
  // (relation, position) -> value -> count, as the facts give them.
  std::map<std::pair<const rel*, int32_t>, std::map<std::string, int>> model;
  auto reverse_from = [](fld** link) {
    fld* rest = nullptr;
    for (fld* f = *link; f != nullptr;) {
      fld* next = f->next;
      f->next = rest;
      rest = f;
      f = next;
    }
    *link = rest;
  };
  const int facts = 120;
  for (int i = 0; i < facts; ++i) {
    rel* r = relations[(i * 7) % 3];
    int length = 1 + (i * 13) % 45;
    std::string text;
    for (int p = 2; p < 2 + length; ++p) {
      std::string value = "v" + std::to_string((i + p) % 4);
      text += value + " ";
      model[{r, p}][value] += 1;
    }
    ASSERT_EQ(scan(r, text + ")", kFactMode), 1 + length);
    if (i == facts / 3) reverse_from(&relations[0]->field_values);
    if (i == facts / 2 && relations[1]->field_values != nullptr)
      reverse_from(&relations[1]->field_values->next);
  }
  for (const rel* r : relations) {
    std::map<int32_t, int> seen;
    for (const fld* f = r->field_values; f != nullptr; f = f->next) {
      ASSERT_EQ(++seen[f->position], 1) << r->name << " " << f->position;
      std::map<std::string, int> counts;
      for (const wl* w = f->values; w != nullptr; w = w->next)
        counts[w->value] = w->count;
      EXPECT_EQ(counts, (model[{r, f->position}])) << r->name << " " << f->position;
    }
    size_t expected = 0;
    for (const auto& entry : model) expected += entry.first.first == r ? 1 : 0;
    EXPECT_EQ(seen.size(), expected) << r->name;
  }
  EXPECT_TRUE(take_messages().empty());
}

// More names than find_relation has places for, so that names share
// places: each answer stays the tree's, in several orders.
TEST_F(FieldsTest, ManyRememberedRelationsShareTheirPlaces) {
  std::vector<const char*> names;
  for (int i = 0; i < 300; ++i) {
    std::string name = "n" + std::to_string(i);
    names.push_back(add_symbol(name.c_str())->text);
    // Every third name is never entered.
    if (i % 3 != 0) relation(name.c_str());
  }
  for (int round = 1; round <= 3; ++round) {
    for (size_t i = 0; i < names.size(); ++i) {
      const char* text = names[(i * (2 * round + 1)) % names.size()];
      ASSERT_EQ(find_relation(text), knowledge_base.relation_tree.find(text))
          << text;
    }
  }
}

}  // namespace
