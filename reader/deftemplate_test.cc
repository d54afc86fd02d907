/*
 * Exercises the deftemplate reader and the rewriting of slot specifications into positional
 * fields, through text fed to the real token reader. A test first parses a template, which leaves
 * its slots in the template tree and, when the construct is completed, its field definitions in a
 * relation of the same name. It then converts patterns or facts against that template and compares
 * the tokens handed back. Parser, converter and checks read the same current input, so the next
 * token after a call shows exactly where reading stopped. Diagnostics are compared after each
 * step, because a long message is split between the message list and the plain log text.
 */
#include "reader/deftemplate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "reader/fields.h"
#include "verify/check_fixture.h"

namespace {

using Messages = std::vector<std::string>;
using Texts = std::vector<std::string>;

// The helpers turn linked lists and pending tokens into vectors, so that one comparison checks
// content, order and length together.
class DeftemplateTest : public CheckTest {
 protected:
  // Reads a deftemplate whose "(" and keyword are already read.
  int16_t deftemplate(const std::string& rest) {
    // The text must start at the template name, since the parser expects "(" and the keyword to be
    // consumed already.
    feed(rest);
    return parse_deftemplate();
  }

  // Converts the slot specifications in text (up to the pattern's ")") and
  // returns the tokens handed back, through the final ")", each written as
  // its text with "?" for a wildcard and "$?" for a multi-field wildcard.
  Texts convert(const char* name, int mode, const std::string& text,
                field** vars = nullptr) {
    // Only the slot groups and the pattern's closing ")" are fed; the template name goes in as an
    // argument.
    feed(text);
    templ_pattern_to_rel_pattern(name, mode, vars);
    Texts out;
    // Depth starts at 1 for the pattern's own "(", which was read before the conversion. A
    // computed value such as =(f 1) raises it to 2 and back, so its ")" does not end the loop
    // early.
    int depth = 1;
    while (depth > 0) {
      int kind = next_token(run.current_input);
      // Without this exit a conversion that lost its closing ")" would loop forever, as the depth
      // would never reach 0. The marker makes the comparison fail visibly instead.
      if (kind == TK_END_OF_FILE) {
        out.push_back("<eof>");
        break;
      }
      if (kind == TK_LPAREN) ++depth;
      if (kind == TK_RPAREN) --depth;
      out.push_back(current_token.text);
    }
    return out;
  }

  // Lists positions in slot definition order, which differs from numeric order when the
  // multi-field slot is not written last. An unknown template gives an empty vector, the same as a
  // template without slots.
  std::vector<int32_t> positions(const char* name) {
    std::vector<int32_t> out;
    def_tmp* t = find_template(name);
    if (t == nullptr) return out;
    for (def_slot* s = t->slots; s != nullptr; s = s->next)
      out.push_back(s->position);
    return out;
  }

  // Reads the relation's side of the template, where the newest field comes first, unlike the slot
  // list.
  std::vector<int32_t> field_positions(const char* name) {
    std::vector<int32_t> out;
    def_rel* r = relation(name);
    if (r == nullptr) return out;
    for (def_fld* f = r->fields; f != nullptr; f = f->next)
      out.push_back(f->position);
    return out;
  }

  // The plain text printed, without the file's processing banner (which
  // the first diagnostic of a file brings, whichever test shows it).
  std::string plain() {
    // Works on a copy, so the log keeps its text and a test that wants only later output must
    // clear it.
    std::string text = log_.plain;
    size_t banner = text.find("FILENAME: rules.qrl\n");
    // 20 is the length of the searched banner line with its newline. Whatever precedes the banner
    // is erased with it.
    if (banner != std::string::npos) text.erase(0, banner + 20);
    return text;
  }

  static Texts defaults_of(const def_slot* slot) {
    Texts out;
    for (token_node* n = slot->defaults; n != nullptr; n = n->next)
      out.push_back(n->token->text);
    return out;
  }
};

TEST_F(DeftemplateTest, SlotsGetPositionsAndReplayAsFieldDefinitions) {
  // The trailing "(next" lies outside the construct; reading "(" afterwards proves that the parser
  // consumed the closing ")" and nothing more.
  EXPECT_EQ(0, deftemplate("order (field a (type WORD) (allowed-words x y))"
                           " (multi-field b (type NUMBER) (range 0 9))"
                           " (field c (type STRING))) (next"));
  EXPECT_EQ(Messages{}, take_messages());
  EXPECT_EQ("(", next_text());
  def_tmp* t = find_template("order");
  ASSERT_NE(nullptr, t);
  // Three slots give 4, because numbering starts at 2 and the count is also the position of the
  // last slot.
  EXPECT_EQ(4, t->field_count);
  EXPECT_STREQ("rules.qrl", t->file);
  // Single-field slots a and c take 2 and 3; b, though written second, takes 4 because the
  // multi-field slot goes last.
  EXPECT_EQ((std::vector<int32_t>{2, 4, 3}), positions("order"));
  EXPECT_EQ(1, count_templates());

  // The groups were replayed in the order written: 2, 4, 3 (newest first).
  def_rel* r = relation("order");
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(2, r->origin);
  EXPECT_EQ((std::vector<int32_t>{3, 4, 2}), field_positions("order"));
  def_fld* a = field_of("order", 2);
  EXPECT_EQ(1, a->word_ok);
  EXPECT_EQ(0, a->number_ok);
  // Allowed words are also kept newest first, so "x y" comes back as y, x.
  EXPECT_EQ((Texts{"y", "x"}), words_of(a->allowed_words));
  def_fld* b = field_of("order", 4);
  EXPECT_EQ(1, b->number_ok);
  EXPECT_EQ(1, b->max_set);
  EXPECT_EQ(9.0f, b->range_max);
  EXPECT_EQ(1, field_of("order", 3)->string_ok);
  EXPECT_EQ(0, field_of("order", 3)->word_ok);

  def_slot* slot_b = find_slot(t, "b");
  ASSERT_NE(nullptr, slot_b);
  // With no maximum given, the multi-field slot gets 9900 elements. It therefore covers positions
  // 4 to 9903, which is why position 40 still finds b, while position 1 lies before the first
  // slot.
  EXPECT_EQ(9900, slot_b->max_elements);
  EXPECT_EQ(slot_b, slot_at_position(t, 4));
  EXPECT_EQ(slot_b, slot_at_position(t, 40));
  EXPECT_EQ(find_slot(t, "c"), slot_at_position(t, 3));
  EXPECT_EQ(nullptr, slot_at_position(t, 1));
  EXPECT_EQ(nullptr, find_slot(t, "d"));
}

TEST_F(DeftemplateTest, ASecondMultiFieldSlotBecomesSingleField) {
  // The first multi-field slot keeps its kind and the last position, 4; b is demoted to exactly
  // one element and is numbered with c as 2 and 3.
  EXPECT_EQ(0, deftemplate("t (multi-field a) (multi-field b) (field c))"));
  EXPECT_EQ(Messages{"E Multiple multi-field slot descriptions found.  "},
            take_messages());
  EXPECT_EQ("All occurrances after first converted to field description",
            plain());
  def_tmp* t = find_template("t");
  def_slot* b = find_slot(t, "b");
  EXPECT_EQ(1, b->min_elements);
  EXPECT_EQ(1, b->max_elements);
  EXPECT_EQ((std::vector<int32_t>{4, 2, 3}), positions("t"));
}

TEST_F(DeftemplateTest, PatternsFillMissingSlotsWithWildcards) {
  ASSERT_EQ(0, deftemplate("t (field a) (multi-field b) (field c))"));
  // Output follows positions a, c, b, not definition order: a is absent and gives "?", c gives x,
  // and the absent multi-field b gives "$?".
  EXPECT_EQ((Texts{"?", "x", "$?", ")"}), convert("t", kPatternMode, "(c x))"));
  // Written order does not matter between different slots: a's value comes first although b was
  // given first.
  EXPECT_EQ((Texts{"1", "?", "2", "3", ")"}),
            convert("t", kPatternMode, "(b 2 3) (a 1))"));
  // A slot given twice contributes both values, in the order written.
  EXPECT_EQ((Texts{"1", "9", "?", "$?", ")"}),
            convert("t", kPatternMode, "(a 1) (a 9))"));
  EXPECT_EQ(Messages{}, take_messages());
}

TEST_F(DeftemplateTest, FactsFillMissingSlotsWithDefaultsOrNil) {
  ASSERT_EQ(0, deftemplate("t (field a) (multi-field b (type WORD STRING NUMBER)"
                           " (default p \"q\" 3))"
                           " (field c))"));
  // In a fact, c has no default and becomes nil, while b yields its three defaults as separate
  // fields. The string keeps its quotes, so it stays distinct from a word.
  EXPECT_EQ((Texts{"v", "nil", "p", "\"q\"", "3", ")"}),
            convert("t", kFactMode, "(a v))"));
  // The defaults are copies: a second fact gets them again.
  EXPECT_EQ((Texts{"nil", "w", "p", "\"q\"", "3", ")"}),
            convert("t", kFactMode, "(c w))"));
  EXPECT_EQ(Messages{}, take_messages());
}

TEST_F(DeftemplateTest, ComputedValuesKeepTheirParentheses) {
  ASSERT_EQ(0, deftemplate("t (field a) (field b))"));
  // The parentheses inside the value are passed through as tokens; the last ")" is the one that
  // closes the pattern.
  EXPECT_EQ((Texts{"=", "(", "f", "1", ")", "?", ")"}),
            convert("t", kPatternMode, "(a =(f 1)))"));
}

TEST_F(DeftemplateTest, PatternCountsSlotVariables) {
  ASSERT_EQ(0, deftemplate("t (field a) (field b) (multi-field c))"));
  field* vars = nullptr;
  // x occurs in two slots, once negated, and counts 2. The variables inside the multi-field slot
  // count as well, whether written with "$?" or "?".
  convert("t", kPatternMode, "(a ?x) (b ~?x) (c $?y ?z))", &vars);
  std::vector<std::pair<std::string, int>> counts;
  // The kind member holds the occurrence count in this list, not a token kind. New names are put
  // at the front, hence z, y, x.
  for (field* f = vars; f != nullptr; f = f->next) counts.push_back({f->text, f->kind});
  EXPECT_EQ((std::vector<std::pair<std::string, int>>{{"z", 1}, {"y", 1}, {"x", 2}}),
            counts);
  // The list belongs to the caller, and the pointer is reset before the next conversion so that a
  // nullptr afterwards is meaningful.
  release_field_list(vars);
  // Facts collect none.
  vars = nullptr;
  convert("t", kFactMode, "(a ?x))", &vars);
  EXPECT_EQ(nullptr, vars);
}

TEST_F(DeftemplateTest, UnknownSlotIsReportedAndTheOthersConverted) {
  ASSERT_EQ(0, deftemplate("t (field a) (field b))"));
  // The unknown group contains a nested group, so skipping has to balance parentheses: stopping at
  // the ")" after q would leave "5)" to be taken as pattern text.
  EXPECT_EQ((Texts{"1", "2", ")"}),
            convert("t", kPatternMode, "(a 1) (zz (q) 5) (b 2))"));
  EXPECT_EQ(Messages{"E Slot not defined in a deftemplate."}, take_messages());
  settings.verbose = 1;
  EXPECT_EQ((Texts{"?", "?", ")"}), convert("t", kPatternMode, "(zz 5))"));
  EXPECT_EQ(Messages{"E Slot <zz> is not defined in deftemplate <t>."},
            take_messages());
  // "()" is a closed group: only the error, nothing skipped.
  settings.verbose = 0;
  EXPECT_EQ((Texts{"?", "3", ")"}), convert("t", kPatternMode, "() (b 3))"));
  EXPECT_EQ(Messages{"E Slot not defined in a deftemplate."}, take_messages());
}

TEST_F(DeftemplateTest, NonParenthesisInAPatternStopsTheConversion) {
  ASSERT_EQ(0, deftemplate("t (field a))"));
  feed("x (a 1))");
  // Called directly because the interest is in the unconverted input: the offending "x" is handed
  // back and the group after it is still unread.
  templ_pattern_to_rel_pattern("t", kPatternMode, nullptr);
  EXPECT_EQ(Messages{"E Expected left parenthesis within template pattern."},
            take_messages());
  EXPECT_EQ("x", next_text());
  EXPECT_EQ("(", next_text());
}

TEST_F(DeftemplateTest, EndOfInputClosesPatternsAndTemplates) {
  ASSERT_EQ(0, deftemplate("t (field a) (field b))"));
  // Input ends inside a's group, yet its value is kept, b is filled with "?" and the closing ")"
  // is still supplied, so a consumer of the pattern sees it complete.
  EXPECT_EQ((Texts{"1", "?", ")"}), convert("t", kPatternMode, "(a 1"));
  // Here three groups are open at the end of input. The template is still completed and replayed,
  // and the result is 0.
  EXPECT_EQ(0, deftemplate("u (field a (type WORD) (allowed-words x"));
  EXPECT_EQ(Messages{}, take_messages());
  EXPECT_EQ((std::vector<int32_t>{2}), positions("u"));
  EXPECT_EQ((Texts{"x"}), words_of(field_of("u", 2)->allowed_words));
  EXPECT_EQ(TK_END_OF_FILE, next_token(run.current_input));
}

TEST_F(DeftemplateTest, DefaultsWithoutTypeOrOfTheWrongType) {
  // Without a type attribute no type is permitted, so the missing type is reported and then the
  // default itself is rejected.
  EXPECT_EQ(0, deftemplate("t (field color (default red)))"));
  EXPECT_EQ((Messages{"E No type specified for defaults.",
                      "E Default value <red> not of proper type."}),
            take_messages());
  // Verbose mode changes the severity as well as the wording: the missing type becomes a warning
  // that names the slot, while the rejected default stays an error.
  settings.verbose = 1;
  EXPECT_EQ(0, deftemplate("v (field color (default red)))"));
  EXPECT_EQ((Messages{"W No type specified for defaults in slot <color>.",
                      "E Default value <red> not of proper type."}),
            take_messages());
  settings.verbose = 0;
  // In slot m the type follows the defaults, yet only "s" is rejected. Defaults must therefore be
  // checked once the whole slot is read, not as each one is met.
  EXPECT_EQ(0, deftemplate("w (field color (type WORD) (default 5))"
                           " (multi-field m (default \"s\" x 2) (type WORD NUMBER)))"));
  EXPECT_EQ((Messages{"E Default value <5> not of proper type.",
                      "E Default value <\"s\"> not of proper type."}),
            take_messages());
  // An invalid type word spares the defaults.
  EXPECT_EQ(0, deftemplate("x (field color (type WORD BOOLEAN) (default 5)))"));
  EXPECT_EQ(Messages{"E <BOOLEAN> not a valid type."}, take_messages());
  settings.verbose = 1;
  EXPECT_EQ(0, deftemplate("y (field color (type LIST)))"));
  EXPECT_EQ(Messages{"E <LIST> not a valid type. Expected <WORD, STRING or NUMBER>."},
            take_messages());
}

TEST_F(DeftemplateTest, DefaultAttributeForms) {
  struct Case {
    const char* input;
    Messages messages;
    Texts defaults;  // of slot a
    std::string plain;
  };
  // Every input puts a slot z after the attribute under test. A recovery that skips too little or
  // too much would lose z or leave tokens behind.
  const Case cases[] = {
      {"(multi-field a (type WORD NUMBER) (default ?NONE)) (field z))", {}, {}, ""},
      {"(field a (type WORD NUMBER) (default ?NONE b)) (field z))",
       {"E Expected right parenthesis after ?NONE."}, {}, ""},
      // The "(" after ?NONE opens a group that is closed first.
      {"(field a (type WORD NUMBER) (default ?NONE (x)) (type WORD)) (field z))",
       {"E Expected right parenthesis after ?NONE."}, {}, ""},
      {"(field a (type WORD NUMBER) (default x y z)) (field z))",
       {"W Multiple default values not permitted in a "}, {"x"},
       "single value slot."},
      {"(field a (type WORD NUMBER) (default x (y))) (field z))",
       {"W Multiple default values not permitted in a "}, {"x"},
       "single value slot."},
      // An empty single-field default closes at its ")".
      {"(field a (type WORD NUMBER) (default)) (field z))",
       {"E Unrecognized default ) in deftemplate"}, {}, ""},
      // A parenthesised default is one error, its group passed over.
      {"(multi-field a (type WORD NUMBER) (default 1 (x (y)) 2 ?v)) (field z))",
       {"E Unrecognized default ( in deftemplate",
        "E Unrecognized default v in deftemplate"},
       {"1", "2"}, ""},
      {"(field a (type WORD NUMBER) (default (x))) (field z))",
       {"E Unrecognized default ( in deftemplate"}, {}, ""},
      {"(field a (type WORD NUMBER) (default 1) (default 2)) (field z))",
       {"E Multiple default attributes within slot description"}, {"1"}, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh name per case, t0, t1 and so on, keeps redefinition warnings out of the expected
    // messages.
    std::string name = "t" + std::to_string(n++);
    // The plain log accumulates across cases, so it is emptied before each parse.
    log_.plain.clear();
    EXPECT_EQ(0, deftemplate(name + " " + c.input)) << c.input;
    EXPECT_EQ(c.messages, take_messages()) << c.input;
    EXPECT_EQ(c.plain, plain()) << c.input;
    def_tmp* t = find_template(name.c_str());
    ASSERT_NE(nullptr, t) << c.input;
    ASSERT_NE(nullptr, find_slot(t, "a")) << c.input;
    EXPECT_EQ(c.defaults, defaults_of(find_slot(t, "a"))) << c.input;
    // The slot after it was read normally and the construct closed.
    EXPECT_NE(nullptr, find_slot(t, "z")) << c.input;
    EXPECT_EQ(TK_END_OF_FILE, next_token(run.current_input)) << c.input;
  }
  // The gated second piece vanishes with its Warning.
  settings.style_warnings = 0;
  log_.plain.clear();
  EXPECT_EQ(0, deftemplate("q (field a (type WORD) (default x y)))"));
  EXPECT_EQ(Messages{}, take_messages());
  EXPECT_EQ("", plain());
}

TEST_F(DeftemplateTest, ElementCountsOfTheMultiFieldSlot) {
  // The count 1.9 is truncated to 1, not rounded. Being written first does not move items from the
  // last position, 4.
  EXPECT_EQ(0, deftemplate("t (multi-field items (max-number-of-elements 5)"
                           " (min-number-of-elements 1.9)) (field z) (field y))"));
  EXPECT_EQ(Messages{}, take_messages());
  def_tmp* t = find_template("t");
  def_slot* items = find_slot(t, "items");
  EXPECT_EQ(5, items->max_elements);
  EXPECT_EQ(1, items->min_elements);
  EXPECT_EQ((std::vector<int32_t>{4, 2, 3}), positions("t"));

  // The two errors come from the empty maximum and the parenthesised minimum; ?VARIABLE is
  // accepted silently. The final 1e30 does not fit the integer and is clamped to 2147483647, while
  // the minimum is 0 because no number was accepted for it.
  EXPECT_EQ(0, deftemplate("u (multi-field m (max-number-of-elements ?VARIABLE)"
                           " (min-number-of-elements ?VARIABLE)"
                           " (max-number-of-elements) (min-number-of-elements (3))"
                           " (max-number-of-elements 1e30)) (field z))"));
  EXPECT_EQ((Messages{"E Expecting a number for field length definition",
                      "E Expecting a number for field length definition"}),
            take_messages());
  def_slot* m = find_slot(find_template("u"), "m");
  EXPECT_EQ(2147483647, m->max_elements);
  EXPECT_EQ(0, m->min_elements);
  EXPECT_NE(nullptr, find_slot(find_template("u"), "z"));

  settings.verbose = 1;
  log_.plain.clear();
  EXPECT_EQ(0, deftemplate("v (multi-field m (min-number-of-elements x)))"));
  EXPECT_EQ(Messages{"E Expected a number for field "}, take_messages());
  // The plain text joins two outputs: the verbose progress line ending in the name v, and the rest
  // of the error whose first piece is in the message list.
  EXPECT_EQ("\n\nProcessing deftemplate: vlength, but found a WORD", plain());
}

TEST_F(DeftemplateTest, BadSlotHeadsSkipOnlyTheirSlot) {
  // Six groups are bad and two are good. Where the unexpected token is itself ")" the group is
  // already closed, and where it is "(" a nested group is open, so skipping must start from a
  // different depth in each case. The first a and the final b survive at 2 and 3.
  EXPECT_EQ(0, deftemplate("t (slot a) (field 5 (x)) (field a) (field a (type WORD))"
                           " () ((q) r) (field) (field b))"));
  EXPECT_EQ((Messages{"E Unrecognized definition: slot inside a deftemplate",
                      "E Unrecognized slot name 5 inside a deftemplate",
                      "E Multiply defined template slot.  New definition ignored.",
                      "E Unrecognized definition: ) inside a deftemplate",
                      "E Unrecognized definition: ( inside a deftemplate",
                      "E Unrecognized slot name ) inside a deftemplate"}),
            take_messages());
  EXPECT_EQ((std::vector<int32_t>{2, 3}), positions("t"));
  EXPECT_EQ(TK_END_OF_FILE, next_token(run.current_input));
  settings.verbose = 1;
  EXPECT_EQ(0, deftemplate("u (field \"s\") (field b))"));
  EXPECT_EQ(Messages{"E Unrecognized slot name <\"s\">, Expected a WORD got a STRING."},
            take_messages());
}

TEST_F(DeftemplateTest, MissingNameSkipsTheConstruct) {
  struct Case {
    const char* input;
    const char* next;
  };
  // The token found in place of the name decides how much to skip: a plain token leaves one group
  // open, ")" leaves none, and "(" leaves two. All three must stop just before "(next".
  const Case cases[] = {
      {"5 (field a)) (next", "("},
      {") (next", "("},  // closed already
      {"(x) (field a)) (next", "("},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(-1, deftemplate(c.input)) << c.input;
    EXPECT_EQ(Messages{"E Expected a name following deftemplate keyword!"},
              take_messages());
    EXPECT_EQ(c.next, next_text()) << c.input;
  }
  settings.verbose = 1;
  EXPECT_EQ(-1, deftemplate("\"s\" (field a))"));
  EXPECT_EQ(Messages{"E Expected a WORD following deftemplate, "}, take_messages());
  EXPECT_EQ("found <\"s\"> of type STRING.", plain());
  // None of the failed reads entered a record, since the name is checked first.
  EXPECT_EQ(0, count_templates());
}

TEST_F(DeftemplateTest, NameUsedAsARelationAbandonsTheConstruct) {
  use_relation("order");
  // The name clash is found before a template is left in the tree, so the lookup below finds
  // nothing.
  EXPECT_EQ(RESYNC, deftemplate("order (field a))"));
  EXPECT_EQ(
      Messages{"E Template <order> being redefined, previously defined as a relation."},
      take_messages());
  EXPECT_EQ(nullptr, find_template("order"));
}

TEST_F(DeftemplateTest, RedefinitionReplacesTheSlots) {
  ASSERT_EQ(0, deftemplate("t (field a (type NUMBER) (default 1)) (field b))"));
  // The slots are erased and renumbered, so c takes position 2 again. The relation still holds the
  // old field there, which brings the duplicate position warning.
  EXPECT_EQ(0, deftemplate("t (field c))"));
  // The relation definition keeps its fields; position 2 is redefined.
  EXPECT_EQ((Messages{"W Redefining template t, erasing old info",
                      "W Redefining relation t, erasing old info.",
                      "W Duplicate field position, redefining values."}),
            take_messages());
  def_tmp* t = find_template("t");
  EXPECT_EQ(nullptr, find_slot(t, "a"));
  EXPECT_EQ((std::vector<int32_t>{2}), positions("t"));
  EXPECT_EQ(2, t->field_count);
  EXPECT_EQ(1, count_templates());
}

TEST_F(DeftemplateTest, AbandonedTemplateKeepsPlacedSlots) {
  // The stray x stops the reading before c. The slots already read are still numbered, multi-field
  // last, but the replay is not reached.
  EXPECT_EQ(RESYNC, deftemplate("t (field a) (multi-field m) (field b) x (field c))"));
  EXPECT_EQ(Messages{"E Expecting a '(' inside a deftemplate"}, take_messages());
  EXPECT_EQ((std::vector<int32_t>{2, 4, 3}), positions("t"));
  EXPECT_EQ(4, find_template("t")->field_count);
  // No definition was replayed.
  EXPECT_EQ(nullptr, relation("t"));
  // Conversion needs only the slots, so it works without the relation: a, b, m give "?", 1, "$?".
  EXPECT_EQ((Texts{"?", "1", "$?", ")"}), convert("t", kPatternMode, "(b 1))"));

  // The failure is inside b's description, and b itself is still kept and placed at 3.
  EXPECT_EQ(RESYNC, deftemplate("u (field a) (field b (type WORD) oops))"));
  EXPECT_EQ(Messages{"E Expecting a left paren in deftemplate slot description"},
            take_messages());
  EXPECT_EQ((std::vector<int32_t>{2, 3}), positions("u"));
}

TEST_F(DeftemplateTest, EmptyTemplate) {
  // The replay holds only the name: the definition reader stops silently.
  EXPECT_EQ(RESYNC, deftemplate("e) (next"));
  EXPECT_EQ(Messages{}, take_messages());
  EXPECT_EQ(1, find_template("e")->field_count);
  EXPECT_EQ("(", next_text());
  EXPECT_EQ((Texts{")"}), convert("e", kFactMode, ")"));
}

TEST_F(DeftemplateTest, LargeTemplatesStayLinear) {
  const int kSlots = 20000;
  std::string text = "big";
  // The slots are named s0 to s19999 and get positions 2 to 20001.
  for (int i = 0; i < kSlots; ++i) text += " (field s" + std::to_string(i) + ")";
  text += ")";
  auto start = std::chrono::steady_clock::now();
  // Positions above 10000 exceed the default field limit of the replay.
  deftemplate(text);
  take_messages();
  def_tmp* t = find_template("big");
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(kSlots + 1, t->field_count);
  std::string pattern;
  // Gives the odd-numbered slots from the last to the first, so a lookup that scans the slot list
  // for each group would cost quadratic time.
  for (int i = kSlots - 1; i >= 0; i -= 2) pattern += "(s" + std::to_string(i) + " v)";
  pattern += ")";
  Texts out = convert("big", kPatternMode, pattern);
  // One token per slot plus the closing ")". s0 was left out and gives "?", s1 was given and gives
  // v.
  ASSERT_EQ(static_cast<size_t>(kSlots + 1), out.size());
  EXPECT_EQ("?", out[0]);
  EXPECT_EQ("v", out[1]);
  double seconds = std::chrono::duration<double>(
                       std::chrono::steady_clock::now() - start).count();
  // The limit is wall-clock time over both parsing and conversion, wide enough to tell linear from
  // quadratic growth rather than to measure speed.
  EXPECT_LT(seconds, 5.0);
}

}  // namespace
