/*
 * Checks the record store from the outside: what each allocator hands out, in which order
 * collections go back, and whether value lists and the position sort give the results of a plain
 * scan and a plain insertion sort. Release tests note address and size of the blocks while the
 * records still exist, switch the memory trace on, release, and compare the notes with the FREE
 * lines parsed from the captured output. List tests run the same operations on a simple model and
 * on the real list and compare the two entry by entry. The knowledge base, the symbol table and
 * the system allocator hook are shared by the whole process, so the fixture and some tests put
 * them back into a known state.
 */
#include "store/records.h"
#include "store/value_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "reader/scanner.h"
#include "store/alloc.h"
#include "store/store_test_support.h"
#include "store/symbol.h"

namespace {

using store_test::alloc_line;
using store_test::free_line;

// The "system" hands out dirty blocks, so zero-filling shows.
void* dirty(size_t size) {
  // A refused malloc is passed on as null, and memset must not run on it.
  void* block = std::malloc(size);
  if (block != nullptr) std::memset(block, 0xab, size);
  return block;
}

// Fixture for all tests here: each starts with a reset symbol table, and the default system
// allocator is put back after it.
class RecordsTest : public store_test::StoreTest {
 protected:
  // The base fixture is set up first and torn down last, so the symbol table is reset while the
  // base's environment is in place.
  void SetUp() override {
    StoreTest::SetUp();
    reset_symbol_table();
  }
  // A test that installs its own system allocator may simply end with it in place; it is taken out
  // here before anything else runs.
  void TearDown() override {
    set_system_allocator(nullptr);
    reset_symbol_table();
    StoreTest::TearDown();
  }
  // Names in records are symbol texts owned by the symbol table, so tests take them from there and
  // the release operations have nothing to free for them.
  const char* sym(const char* text) { return add_symbol(text)->text; }

  // The blocks given back while the trace was on, as (address, size).
  std::vector<std::pair<long, long>> freed() const {
    // Scans the captured trace for lines of the form "MEM address FREE (size". The text "\nMEM
    // 4096 FREE (32" gives the pair (4096, 32). A line counts only when a newline stands before
    // it.
    std::vector<std::pair<long, long>> result;
    const std::string& text = sink.text;
    size_t at = 0;
    while ((at = text.find("\nMEM ", at)) != std::string::npos) {
      // Skips the five characters of the search text, so that the address starts here and the next
      // search can't find the same line again.
      at += 5;
      char* end = nullptr;
      // strtol leaves end just behind the address. What follows tells a release from an
      // allocation; other lines are passed over and the search goes on.
      long address = std::strtol(text.c_str() + at, &end, 10);
      if (std::strncmp(end, " FREE (", 7) == 0)
        result.push_back({address, std::strtol(end + 7, nullptr, 10)});
    }
    // The pairs stand in the order of release, which lets a test compare sequences and not just
    // sets.
    return result;
  }
};

template <typename T>
std::pair<long, long> block(const T* record) {
  // Address and size in the form freed() returns them. It must be called before the record is
  // released, because the tests reach the later blocks through fields of the earlier ones.
  return {static_cast<long>(reinterpret_cast<intptr_t>(record)), static_cast<long>(sizeof(T))};
}

// ---------------------------------------------------------------------------
// Allocators.

#define CHECK_RECORD(type, label)                                   \
  do {                                                              \
    sink.text.clear();                                              \
    type* record = alloc_##type();                                  \
    ASSERT_NE(record, nullptr);                                     \
    EXPECT_EQ(sink.text, alloc_line(record, label, sizeof(type)));  \
    sink.text.clear();                                              \
    release_##type(record);                                         \
    EXPECT_EQ(sink.text, free_line(record, sizeof(type))) << label; \
  } while (0)

// The macro builds the function names from the type and clears the sink before each call, so the
// output must be exactly one line per call. A second block taken by an allocator, or extra output
// from release_wl or release_nl for an unindexed entry, would fail here.
TEST_F(RecordsTest, EveryAllocatorTracesItsLabelAndSize) {
  settings.memory_trace = 1;
  CHECK_RECORD(fb, "alloc_fb");
  CHECK_RECORD(fbr, "alloc_fbr");
  CHECK_RECORD(rr, "alloc_rr");
  CHECK_RECORD(rel, "alloc_rel");
  CHECK_RECORD(rule, "alloc_rule");
  CHECK_RECORD(fld, "alloc_fld");
  CHECK_RECORD(ex, "alloc_ex");
  CHECK_RECORD(wl, "all0c_wl");
  CHECK_RECORD(nl, "alloc_nl");
  CHECK_RECORD(var, "alloc_var");
  CHECK_RECORD(def_rel, "alloc_def_rel");
  CHECK_RECORD(def_tmp, "alloc_def_tmp");
  CHECK_RECORD(def_slot, "alloc_def_slot");
  CHECK_RECORD(def_fld, "alloc_def_fld");
  CHECK_RECORD(def_ex, "alloc_def_ex");
  CHECK_RECORD(counter, "alloc_counter");
  CHECK_RECORD(token_node, "alloc_token_node");
  CHECK_RECORD(mult_rel, "alloc_mult_rel");
  CHECK_RECORD(token, "alloc_token");
  CHECK_RECORD(a_rule, "alloc_a_rule");
  CHECK_RECORD(field, "alloc_field");
  CHECK_RECORD(fact_list, "alloc_fact_list");
  CHECK_RECORD(a_rel, "alloc_a_rel");
}

// Compares the counters around one allocation and one release. The highest mark is only checked
// with "at least", since an earlier test may have pushed it above what this record reaches.
#define CHECK_COUNTED(type)                                                    \
  do {                                                                         \
    int64_t current = mem_current();                                           \
    int64_t blocks = mem_blocks();                                             \
    type* record = alloc_##type();                                             \
    ASSERT_NE(record, nullptr);                                                \
    EXPECT_EQ(mem_current(), current + static_cast<int64_t>(sizeof(type))) << #type; \
    EXPECT_EQ(mem_blocks(), blocks + 1) << #type;                              \
    EXPECT_GE(mem_highest(), current + static_cast<int64_t>(sizeof(type))) << #type; \
    release_##type(record);                                                    \
    EXPECT_EQ(mem_current(), current) << #type;                                \
    EXPECT_EQ(mem_blocks(), blocks) << #type;                                  \
  } while (0)

// The trace is not switched on here: the counters must move all the same, and the sink must stay
// empty.
TEST_F(RecordsTest, EveryAllocatorCountsItsSizeWithoutTrace) {
  CHECK_COUNTED(fb);
  CHECK_COUNTED(fbr);
  CHECK_COUNTED(rr);
  CHECK_COUNTED(rel);
  CHECK_COUNTED(rule);
  CHECK_COUNTED(fld);
  CHECK_COUNTED(ex);
  CHECK_COUNTED(wl);
  CHECK_COUNTED(nl);
  CHECK_COUNTED(var);
  CHECK_COUNTED(def_rel);
  CHECK_COUNTED(def_tmp);
  CHECK_COUNTED(def_slot);
  CHECK_COUNTED(def_fld);
  CHECK_COUNTED(def_ex);
  CHECK_COUNTED(counter);
  CHECK_COUNTED(token_node);
  CHECK_COUNTED(mult_rel);
  CHECK_COUNTED(token);
  CHECK_COUNTED(a_rule);
  CHECK_COUNTED(field);
  CHECK_COUNTED(fact_list);
  CHECK_COUNTED(a_rel);
  EXPECT_EQ(sink.text, "");
}

TEST_F(RecordsTest, ReusedBlocksAreZeroFilledWithTheirDefaults) {
  // A released record's block is dirtied; the next record of its size may
  // get the same block back.
  def_fld* f = alloc_def_fld();
  // The block is dirtied while the record still owns it. That does no harm to the release, because
  // release_def_fld passes on only the address and the size. It would not do for a wl or nl, whose
  // release first looks after the index entry.
  std::memset(static_cast<void*>(f), 0xab, sizeof *f);
  release_def_fld(f);
  f = alloc_def_fld();
  EXPECT_EQ(f->next, nullptr);
  EXPECT_EQ(f->allowed_words, nullptr);
  EXPECT_EQ(f->max_set, 0);
  EXPECT_EQ(f->word_ok, 1);
  EXPECT_EQ(f->range_min, -1000.0f);
  release_def_fld(f);

  // A counter has no defaults of its own, so every one of its numbers must come back as zero.
  counter* c = alloc_counter();
  std::memset(static_cast<void*>(c), 0xab, sizeof *c);
  release_counter(c);
  c = alloc_counter();
  for (int32_t value : c->count) EXPECT_EQ(value, 0);
  release_counter(c);
}

TEST_F(RecordsTest, RecordsAreZeroFilledWithTheirDefaults) {
  // From here on, blocks fresh from the system are filled with 0xab, so a field that the allocator
  // forgot would not read as zero or null.
  set_system_allocator(&dirty);
  def_fld* f = alloc_def_fld();
  EXPECT_EQ(f->position, 0);
  EXPECT_EQ(f->next, nullptr);
  // These three flags and the two range limits are the values alloc_def_fld sets after the
  // zero-fill; the other fields rely on the fill alone.
  EXPECT_EQ(f->word_ok, 1);
  EXPECT_EQ(f->string_ok, 1);
  EXPECT_EQ(f->number_ok, 1);
  EXPECT_EQ(f->allowed_words, nullptr);
  EXPECT_EQ(f->allowed_strings, nullptr);
  EXPECT_EQ(f->allowed_numbers, nullptr);
  EXPECT_EQ(f->max_set, 0);
  EXPECT_EQ(f->min_set, 0);
  EXPECT_EQ(f->range_max, 1000.0f);
  EXPECT_EQ(f->range_min, -1000.0f);
  release_def_fld(f);

  def_rel* r = alloc_def_rel();
  EXPECT_EQ(r->name, nullptr);
  EXPECT_EQ(r->file, nullptr);
  EXPECT_EQ(r->left, nullptr);
  EXPECT_EQ(r->right, nullptr);
  // 10000 stands for no limit, so a definition without a stated maximum accepts any number of
  // fields.
  EXPECT_EQ(r->max_fields, 10000);
  EXPECT_EQ(r->min_fields, 0);
  EXPECT_EQ(r->fields, nullptr);
  EXPECT_EQ(r->origin, 0);
  release_def_rel(r);

  def_ex* e = alloc_def_ex();
  EXPECT_EQ(e->true_name, nullptr);
  EXPECT_EQ(e->returns_word, 0);
  EXPECT_EQ(e->returns_string, 0);
  EXPECT_EQ(e->returns_number, 0);
  EXPECT_EQ(e->asserts, nullptr);
  EXPECT_EQ(e->retracts, nullptr);
  EXPECT_EQ(e->max_args, 10000);
  EXPECT_EQ(e->min_args, 0);
  EXPECT_EQ(e->args, nullptr);
  release_def_ex(e);

  def_slot* s = alloc_def_slot();
  EXPECT_EQ(s->name, nullptr);
  EXPECT_EQ(s->position, 0);
  EXPECT_EQ(s->next, nullptr);
  // A slot's default maximum is 9900, not the 10000 used for relations and external functions.
  EXPECT_EQ(s->max_elements, 9900);
  EXPECT_EQ(s->min_elements, 0);
  EXPECT_EQ(s->defaults, nullptr);
  release_def_slot(s);

  wl* w = alloc_wl();
  EXPECT_EQ(w->next, nullptr);
  EXPECT_EQ(w->value, nullptr);
  EXPECT_EQ(w->count, 0);
  EXPECT_EQ(w->kind, 0);
  // Zero means that the entry belongs to no index. Any leftover number here would make the
  // value-list operations take a new record for an indexed one.
  EXPECT_EQ(w->hidden_index, 0);
  release_wl(w);

  nl* n = alloc_nl();
  EXPECT_EQ(n->value, 0.0f);
  EXPECT_EQ(n->hidden_index, nullptr);
  release_nl(n);

  rule* u = alloc_rule();
  EXPECT_EQ(u->comment, nullptr);
  EXPECT_EQ(u->salience_set, 0);
  EXPECT_EQ(u->pattern_count, 0);
  EXPECT_EQ(u->while_count, 0);
  release_rule(u);

  var* v = alloc_var();
  EXPECT_EQ(v->relation, nullptr);
  EXPECT_EQ(v->field_def, nullptr);
  EXPECT_EQ(v->retract_block, 0);
  EXPECT_EQ(v->not_ordinal, 0);
  release_var(v);

  token* t = alloc_token();
  EXPECT_EQ(t->kind, 0);
  EXPECT_EQ(t->number, 0.0f);
  EXPECT_EQ(t->text, nullptr);
  EXPECT_EQ(t->symbol, nullptr);
  EXPECT_EQ(t->display_text, nullptr);
  release_token(t);

  counter* c = alloc_counter();
  for (int32_t value : c->count) EXPECT_EQ(value, 0);
  release_counter(c);

  a_rel* a = alloc_a_rel();
  EXPECT_EQ(a->existing, 0);
  EXPECT_EQ(a->facts, nullptr);
  release_a_rel(a);
}

TEST_F(RecordsTest, RefusedRecordEndsWithOutOfMemory) {
  // The statement runs in a child process, so the refusing allocator and the exit don't touch this
  // one. The pattern is matched against the child's standard error, which is why output is sent
  // there first.
  EXPECT_EXIT(
      {
        nolt_test::use_stderr_output();
        set_system_allocator([](size_t) -> void* { return nullptr; });
        alloc_rel();
      },
      ::testing::ExitedWithCode(1), "ERROR.*Out of memory\\.");
}

// ---------------------------------------------------------------------------
// Release operations.

wl* word_list(std::initializer_list<const char*> texts) {
  // Each new word becomes the head, so the list comes out in reverse: {"red", "green"} gives
  // green, then red. The report flag is 0, so a repeated word would raise a count without a
  // warning.
  wl* list = nullptr;
  for (const char* text : texts) list = add_listed_word(list, text, TK_WORD, 0);
  return list;
}

TEST_F(RecordsTest, DefFldListReleasesItsListsThenTheRecord) {
  def_fld* f = alloc_def_fld();
  f->allowed_words = word_list({"red"});
  // The quotes are part of a string's text, so the string "s" and the word s are different values.
  f->allowed_strings = add_listed_word(nullptr, "\"s\"", TK_STRING, 0);
  f->allowed_numbers = add_listed_number(nullptr, 1.5f, 0);
  // A second record with three empty lists: it must add only its own block to the trace.
  def_fld* g = alloc_def_fld();
  f->next = g;
  // Written down before the release, since afterwards f and its fields can't be read. The lists
  // come before the record that holds them, and the whole first record comes before the second.
  std::vector<std::pair<long, long>> expected = {block(f->allowed_words), block(f->allowed_strings),
                                                 block(f->allowed_numbers), block(f), block(g)};
  // Switched on only now, so that the trace holds the release and none of the building above.
  settings.memory_trace = 1;
  release_def_fld_list(f);
  EXPECT_EQ(freed(), expected);
}

TEST_F(RecordsTest, RelationTreeReleasesLeftRightThenNode) {
  NameTree<rel> tree;
  std::vector<std::pair<long, long>> expected_of[3];
  rel* nodes[3];
  // Inserted in this order, b becomes the root with a on its left and c on its right.
  const char* names[3] = {"b", "a", "c"};
  for (int i = 0; i < 3; ++i) {
    rel* r = alloc_rel();
    r->name = sym(names[i]);
    r->lhs_refs = alloc_rr();
    r->lhs_refs->next = alloc_rr();
    r->fact_refs = alloc_fbr();
    r->retract_refs = alloc_rr();
    r->assert_refs = alloc_rr();
    r->field_values = alloc_fld();
    // The words land as y, x; the expectations below follow the links and so don't depend on that
    // order.
    r->field_values->values = word_list({"x", "y"});
    auto& e = expected_of[i];
    // The blocks are noted in the order in which release_relation_tree gives them back: the four
    // reference lists, then the values of a field position, the position itself, and last the
    // relation.
    e.push_back(block(r->lhs_refs));
    e.push_back(block(r->lhs_refs->next));
    e.push_back(block(r->fact_refs));
    e.push_back(block(r->retract_refs));
    e.push_back(block(r->assert_refs));
    e.push_back(block(r->field_values->values));
    e.push_back(block(r->field_values->values->next));
    e.push_back(block(r->field_values));
    e.push_back(block(r));
    nodes[i] = r;
    tree.insert(r);
  }
  // The expected order below holds only for this shape, so the root is checked first.
  ASSERT_EQ(tree.root(), nodes[0]);
  std::vector<std::pair<long, long>> expected;
  // Left subtree, right subtree, node: a (index 1), c (index 2), b (index 0).
  for (int i : {1, 2, 0})
    expected.insert(expected.end(), expected_of[i].begin(), expected_of[i].end());
  settings.memory_trace = 1;
  release_relation_tree(tree);
  EXPECT_EQ(freed(), expected);
  // The release must also reset the root; otherwise a later find would walk through released
  // nodes.
  EXPECT_TRUE(tree.empty());
  EXPECT_EQ(tree.find("a"), nullptr);
}

TEST_F(RecordsTest, ReleasingAVariableListLeavesTheRelationTreeIntact) {
  // The knowledge base is global, so whatever is left in it goes first.
  release_knowledge_base();
  rel* r = alloc_rel();
  r->name = sym("order");
  knowledge_base.relation_tree.insert(r);
  ex* e = alloc_ex();
  e->name = sym("f");
  knowledge_base.external_tree.insert(e);
  var* v = alloc_var();
  // Both variables refer to the relation, but the tree owns it. If the variable release followed
  // this pointer, the relation would be released twice and the tree would hold a dead node.
  v->relation = r;
  v->function = e;
  v->field_def = alloc_def_fld();
  v->field_def->allowed_words = word_list({"a", "b"});
  // This variable has no field definition, which covers the null case of release_variable_list.
  var* w = alloc_var();
  w->relation = r;
  v->next = w;
  w->prev = v;
  int64_t before = mem_current();
  release_variable_list(v);
  // Exactly five blocks may go: two variables, one field definition and its two words. A larger
  // drop would mean that the relation or the function went with them.
  EXPECT_EQ(mem_current(),
            before - static_cast<int64_t>(2 * sizeof(var) + sizeof(def_fld) + 2 * sizeof(wl)));
  EXPECT_EQ(knowledge_base.relation_tree.find("order"), r);
  EXPECT_STREQ(r->name, "order");
  // Releases the relation and the external function that the test put into the global trees.
  release_knowledge_base();
}

TEST_F(RecordsTest, KnowledgeBaseReleasesInTheResetOrder) {
  KnowledgeBase& kb = knowledge_base;
  release_knowledge_base();  // whatever an earlier test left
  // Filled while the records are built, so the code below has to create them in the order of
  // release_knowledge_base. A change of order there needs the same change here.
  std::vector<std::pair<long, long>> expected;

  fb* f = alloc_fb();
  f->name = sym("facts");
  kb.deffacts_list = f;
  expected.push_back(block(f));

  rule* u = alloc_rule();
  u->name = sym("r1");
  kb.rule_tree.insert(u);
  expected.push_back(block(u));

  rel* r = alloc_rel();
  r->name = sym("order");
  r->fact_refs = alloc_fbr();
  // This block has already been released when the relation tree's turn comes, so the release of a
  // reference must not read what it points to.
  r->fact_refs->fact_block = f;
  kb.relation_tree.insert(r);
  expected.push_back(block(r->fact_refs));
  expected.push_back(block(r));

  var* fv = alloc_var();
  // The relation goes back before the variable that refers to it; this works because
  // release_variable_list never looks at the relation.
  fv->relation = r;
  kb.fact_variables = fv;
  expected.push_back(block(fv));

  ex* e = alloc_ex();
  e->name = sym("ext");
  e->rhs_refs = alloc_rr();
  // The same again for rules: the rule tree is released before the external functions that refer
  // to its rules.
  e->rhs_refs->rule = u;
  kb.external_tree.insert(e);
  expected.push_back(block(e->rhs_refs));
  expected.push_back(block(e));

  def_rel* dr = alloc_def_rel();
  dr->name = sym("order");
  dr->fields = alloc_def_fld();
  kb.relation_definitions.insert(dr);
  expected.push_back(block(dr->fields));
  expected.push_back(block(dr));

  def_ex* de = alloc_def_ex();
  de->name = sym("ext");
  de->asserts = word_list({"order"});
  de->retracts = word_list({"ship"});
  de->args = alloc_def_fld();
  kb.external_definitions.insert(de);
  // Asserts, retracts and arguments go back before the definition that holds them.
  expected.push_back(block(de->asserts));
  expected.push_back(block(de->retracts));
  expected.push_back(block(de->args));
  expected.push_back(block(de));

  var* vv = alloc_var();
  vv->field_def = alloc_def_fld();
  kb.value_variables = vv;
  expected.push_back(block(vv->field_def));
  expected.push_back(block(vv));

  def_tmp* dt = alloc_def_tmp();
  dt->name = sym("tmpl");
  def_slot* slot = alloc_def_slot();
  // A slot is the exception to "contents first": the slot goes back before its default tokens, so
  // release_def_slot_list reads the defaults pointer beforehand.
  slot->defaults = alloc_token_node();
  slot->defaults->token = alloc_token();
  slot->next = alloc_def_slot();
  dt->slots = slot;
  kb.template_definitions.insert(dt);
  expected.push_back(block(slot));
  // Within the defaults, the token goes back before the node that points to it.
  expected.push_back(block(slot->defaults->token));
  expected.push_back(block(slot->defaults));
  expected.push_back(block(slot->next));
  expected.push_back(block(dt));

  a_rel* ar = alloc_a_rel();
  ar->name = sym("order");
  ar->facts = alloc_fact_list();
  ar->facts->fields = alloc_field();
  kb.trace_relations.insert(ar);
  expected.push_back(block(ar->facts->fields));
  expected.push_back(block(ar->facts));
  expected.push_back(block(ar));

  a_rule* tr = alloc_a_rule();
  tr->next = alloc_a_rule();
  kb.trace_rules = tr;
  expected.push_back(block(tr));
  expected.push_back(block(tr->next));

  // Not added to the expected blocks: release_knowledge_base must leave this list alone.
  var* not_var = alloc_var();
  kb.not_variables = not_var;

  // Everything is built by now, so the trace shows only the release.
  settings.memory_trace = 1;
  release_knowledge_base();
  EXPECT_EQ(freed(), expected);
  // The plain list roots are set to null by release_knowledge_base itself, while the trees are
  // emptied by their own release. Without that, a second release would free the records again.
  EXPECT_EQ(kb.deffacts_list, nullptr);
  EXPECT_TRUE(kb.rule_tree.empty());
  EXPECT_TRUE(kb.relation_tree.empty());
  EXPECT_TRUE(kb.external_tree.empty());
  EXPECT_EQ(kb.fact_variables, nullptr);
  EXPECT_EQ(kb.value_variables, nullptr);
  EXPECT_TRUE(kb.relation_definitions.empty());
  EXPECT_TRUE(kb.external_definitions.empty());
  EXPECT_TRUE(kb.template_definitions.empty());
  EXPECT_TRUE(kb.trace_relations.empty());
  EXPECT_EQ(kb.trace_rules, nullptr);
  // The not-variable list is the rule reader's.
  EXPECT_EQ(kb.not_variables, not_var);
  settings.memory_trace = 0;
  // Nothing else releases this record, and the root must not keep pointing at it for the tests
  // that follow.
  release_variable_list(kb.not_variables);
  kb.not_variables = nullptr;
}

TEST_F(RecordsTest, TokenNodeListReleasesTokensToo) {
  token_node* a = alloc_token_node();
  a->token = alloc_token();
  // Its token is null, which release_token accepts without doing anything, so only the node itself
  // shows in the trace.
  token_node* b = alloc_token_node();  // without a token
  a->next = b;
  std::vector<std::pair<long, long>> expected = {block(a->token), block(a), block(b)};
  settings.memory_trace = 1;
  release_token_node_list(a);
  EXPECT_EQ(freed(), expected);
}

TEST_F(RecordsTest, PlainListsReleaseEveryEntry) {
  // Symbol texts outlive the lists. If they were first interned after the baseline below, whatever
  // memory they take would look like a leak of the lists.
  for (const char* text : {"a", "b", "c"}) add_symbol(text);  // interned before
  int64_t before = mem_current();
  int64_t blocks = mem_blocks();
  rr* r = alloc_rr();
  r->next = alloc_rr();
  fbr* f = alloc_fbr();
  field* fl = alloc_field();
  fl->next = alloc_field();
  mult_rel* m = alloc_mult_rel();
  m->next = alloc_mult_rel();
  fld* positions = alloc_fld();
  positions->values = word_list({"a", "b", "c"});
  positions->next = alloc_fld();
  nl* numbers = add_listed_number(add_listed_number(nullptr, 1, 0), 2, 0);
  fb* fact_blocks = alloc_fb();
  fact_blocks->next = alloc_fb();
  a_rule* rules = alloc_a_rule();
  release_rr_list(r);
  release_fbr_list(f);
  release_field_list(fl);
  release_mult_rel_list(m);
  release_fld_list(positions);
  release_nl_list(numbers);
  release_deffacts_list(fact_blocks);
  release_trace_rules(rules);
  // Bytes and blocks must both return to the baseline.
  EXPECT_EQ(mem_current(), before);
  EXPECT_EQ(mem_blocks(), blocks);
}

// ---------------------------------------------------------------------------
// Value lists.

std::vector<std::pair<std::string, int>> contents(const wl* list) {
  // Value and count of each entry from the head on, so newest first.
  std::vector<std::pair<std::string, int>> result;
  for (; list != nullptr; list = list->next) result.push_back({list->value, list->count});
  return result;
}

TEST_F(RecordsTest, RepeatedWordRaisesItsCountAndWarnsOnce) {
  // The count belongs to the run and may not be zero here, so the test checks the difference.
  int32_t warnings = run.warning_count;
  wl* list = nullptr;
  list = add_listed_word(list, "a", TK_WORD, 1);
  list = add_listed_word(list, "b", TK_WORD, 1);
  // Kept to show that a repeated word neither adds an entry nor moves one to the front.
  wl* head = list;
  list = add_listed_word(list, "a", TK_WORD, 1);
  EXPECT_EQ(list, head);  // unchanged on a match
  EXPECT_EQ(contents(list), (std::vector<std::pair<std::string, int>>{{"b", 1}, {"a", 2}}));
  // Three additions with reporting on, but only the third repeats a value, so there is one
  // warning.
  EXPECT_EQ(run.warning_count, warnings + 1);
  ASSERT_EQ(sink.bodies.size(), 1u);
  EXPECT_NE(sink.bodies[0].find("<a> has been listed more than once in the allowed list."),
            std::string::npos);
  EXPECT_EQ(list->kind, TK_WORD);
  // A comparison of addresses, not of texts: the entry must hold the symbol table's own copy.
  EXPECT_EQ(list->value, add_symbol("b")->text);  // interned
  release_wl_list(list);
}

TEST_F(RecordsTest, NumbersCompareNumericallyOnlyAsNumbers) {
  wl* list = add_listed_word(nullptr, "1.0", TK_NUMBER, 0);
  list = add_listed_word(list, "1", TK_NUMBER, 0);
  // 1 equals 1.0 as a number, so the entry keeps its first spelling and only its count rises.
  EXPECT_EQ(contents(list), (std::vector<std::pair<std::string, int>>{{"1.0", 2}}));
  list = add_listed_word(list, "1", TK_WORD, 0);  // byte-wise: a new value
  EXPECT_EQ(contents(list), (std::vector<std::pair<std::string, int>>{{"1", 1}, {"1.0", 2}}));
  release_wl_list(list);

  // A word converts to 0, but never equals a number.
  list = add_listed_word(nullptr, "abc", TK_WORD, 0);
  list = add_listed_word(list, "\"x\"", TK_STRING, 0);
  list = add_listed_word(list, "0", TK_NUMBER, 0);
  EXPECT_EQ(contents(list),
            (std::vector<std::pair<std::string, int>>{{"0", 1}, {"\"x\"", 1}, {"abc", 1}}));
  // Both equal 0 numerically, so the head goes from 1 to 3. The words and strings behind it are
  // not candidates for a number.
  list = add_listed_word(list, "0.0", TK_NUMBER, 0);
  list = add_listed_word(list, "-0", TK_NUMBER, 0);
  EXPECT_EQ(list->count, 3);
  release_wl_list(list);
}

TEST_F(RecordsTest, IsListedWordIsByteWise) {
  wl* list = word_list({"red", "green"});
  list = add_listed_word(list, "1.0", TK_NUMBER, 0);
  EXPECT_EQ(is_listed_word(list, "red"), 1);
  EXPECT_EQ(is_listed_word(list, "green"), 1);
  EXPECT_EQ(is_listed_word(list, "Red"), 0);
  // The lookup compares bytes even with number entries: 1.0 is found under its own spelling, but 1
  // is not, although add_listed_word with TK_NUMBER would treat them as equal.
  EXPECT_EQ(is_listed_word(list, "1.0"), 1);
  EXPECT_EQ(is_listed_word(list, "1"), 0);
  EXPECT_EQ(is_listed_word(nullptr, "red"), 0);
  release_wl_list(list);
}

TEST_F(RecordsTest, NumberLists) {
  int32_t warnings = run.warning_count;
  nl* list = add_listed_number(nullptr, 2.5f, 1);
  list = add_listed_number(list, 3.0f, 1);
  list = add_listed_number(list, 2.5f, 1);
  // The repeated 2.5 raised the count of the second entry, and 3.0 stayed the head.
  EXPECT_EQ(list->value, 3.0f);
  EXPECT_EQ(list->count, 1);
  EXPECT_EQ(list->next->value, 2.5f);
  EXPECT_EQ(list->next->count, 2);
  EXPECT_EQ(list->next->next, nullptr);
  EXPECT_EQ(run.warning_count, warnings + 1);
  ASSERT_EQ(sink.bodies.size(), 1u);
  EXPECT_NE(sink.bodies[0].find("<2.500000> has been listed more than once in the allowed list."),
            std::string::npos);
  EXPECT_EQ(is_listed_number(list, 3.0f), 1);
  EXPECT_EQ(is_listed_number(list, 3.0001f), 0);
  list = add_listed_number(list, 0.0f, 0);
  // Zero and negative zero compare equal as floats although their bits differ, so an index over
  // numbers can't work on the raw bits alone.
  EXPECT_EQ(is_listed_number(list, -0.0f), 1);
  list = add_listed_number(list, NAN, 0);
  list = add_listed_number(list, NAN, 0);  // NaN equals nothing
  // The second NaN became a new head with count 1 and did not raise the first one's count.
  EXPECT_EQ(list->count, 1);
  EXPECT_EQ(is_listed_number(list, NAN), 0);
  release_nl_list(list);
}

TEST_F(RecordsTest, HugeNumbersInTheWarningAreNotCut) {
  // Printed with six decimals, this value takes 46 characters, and its negative 47, far more than
  // everyday numbers need.
  nl* list = add_listed_number(nullptr, FLT_MAX, 0);
  list = add_listed_number(list, FLT_MAX, 1);
  list = add_listed_number(list, -FLT_MAX, 0);
  list = add_listed_number(list, -FLT_MAX, 1);
  list = add_listed_number(list, INFINITY, 0);
  list = add_listed_number(list, INFINITY, 1);
  // Only the second addition of each value asks for a report, so six additions give three
  // warnings.
  ASSERT_EQ(sink.bodies.size(), 3u);
  EXPECT_NE(
      sink.bodies[0].find("<340282346638528859811704183484516925440.000000> has been listed "
                            "more than once in the allowed list."),
      std::string::npos);
  EXPECT_NE(sink.bodies[1].find("<-340282346638528859811704183484516925440.000000> has been "),
            std::string::npos);
  EXPECT_NE(sink.bodies[2].find("<inf> has been listed"), std::string::npos);
  release_nl_list(list);
}

TEST_F(RecordsTest, HugeTextInTheWarningIsNotCut) {
  // Long enough to overrun a line buffer of ordinary size; the warning must carry all 2000
  // characters.
  std::string text(2000, 'w');
  wl* list = add_listed_word(nullptr, text.c_str(), TK_STRING, 0);
  list = add_listed_word(list, text.c_str(), TK_STRING, 1);
  ASSERT_EQ(sink.bodies.size(), 1u);
  EXPECT_NE(sink.bodies[0].find("<" + text + "> has been listed more than once"),
            std::string::npos);
  // A "%" in a value prints as itself.
  list = add_listed_word(list, "%s%d%n", TK_WORD, 0);
  list = add_listed_word(list, "%s%d%n", TK_WORD, 1);
  ASSERT_EQ(sink.bodies.size(), 2u);
  EXPECT_NE(sink.bodies[1].find("<%s%d%n> has been listed"), std::string::npos);
  release_wl_list(list);
}

TEST_F(RecordsTest, UnlinkRemovesReleasesAndReturnsTheFollower) {
  wl* list = word_list({"c", "b", "a"});  // a, b, c
  // The addresses are taken now because the entries disappear one by one below.
  wl* a = list;
  wl* b = a->next;
  wl* c = b->next;
  int64_t before = mem_current();
  // The list is linked in one direction only, so the caller has to name the entry before the one
  // to be removed.
  EXPECT_EQ(unlink_word(&list, b, a), c);
  EXPECT_EQ(mem_current(), before - static_cast<int64_t>(sizeof(wl)));
  EXPECT_EQ(contents(list), (std::vector<std::pair<std::string, int>>{{"a", 1}, {"c", 1}}));
  // With a null predecessor the entry is the head, and the caller's list pointer is moved on to
  // the follower.
  EXPECT_EQ(unlink_word(&list, a, nullptr), c);
  EXPECT_EQ(list, c);
  EXPECT_EQ(unlink_word(&list, c, nullptr), nullptr);
  EXPECT_EQ(list, nullptr);

  nl* numbers = add_listed_number(add_listed_number(add_listed_number(nullptr, 3, 0), 2, 0), 1, 0);
  nl* one = numbers;
  nl* two = one->next;
  nl* three = two->next;
  // The last entry has no follower, so the result is null and the entry before it becomes the end.
  EXPECT_EQ(unlink_number(&numbers, three, two), nullptr);
  EXPECT_EQ(two->next, nullptr);
  EXPECT_EQ(unlink_number(&numbers, one, nullptr), two);
  EXPECT_EQ(numbers, two);
  release_nl_list(numbers);
}

// ---------------------------------------------------------------------------
// Value lists: the index gives exactly the plain scan's results.

struct ModelEntry {
  std::string value;
  int kind;
  int count;
  // The real entry, which lets the checks demand the same record and not just an equal value.
  wl* record;
};

// The plain scan, on a model of the list (front is the head).
int model_find(const std::vector<ModelEntry>& model, const std::string& text, int kind) {
  // Returns the place of the first match from the head, or -1. The order matters, because entries
  // prepended by hand can repeat a value, and then the one nearest the head must count.
  for (size_t i = 0; i < model.size(); ++i) {
    if (kind == TK_NUMBER) {
      // The texts are converted to double on both sides, and a text that is no number converts to
      // 0. A text that converts to NaN matches nothing, not even itself.
      if (model[i].kind == TK_NUMBER &&
          std::strtod(model[i].value.c_str(), nullptr) == std::strtod(text.c_str(), nullptr))
        return static_cast<int>(i);
    } else if (model[i].value == text) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The asserts leave only this function, so a caller that should stop at the first difference has
// to ask for a fatal failure itself.
void expect_same(const wl* list, const std::vector<ModelEntry>& model) {
  size_t i = 0;
  for (const wl* e = list; e != nullptr; e = e->next, ++i) {
    ASSERT_LT(i, model.size());
    ASSERT_EQ(e, model[i].record) << "entry " << i;
    ASSERT_EQ(std::string(e->value), model[i].value);
    ASSERT_EQ(e->count, model[i].count);
    ASSERT_EQ(e->kind, model[i].kind);
  }
  // Catches a real list that ends before the model does.
  ASSERT_EQ(i, model.size());
}

// Random operations on a word list, each checked against the model.
void check_word_lists_against_model() {
  // Chosen to collide or nearly collide. 1, 01 and 1e0 are one number but three texts; 0x10
  // converts to 16; 1e39 and 2e39 differ as doubles but would both become infinity as floats, and
  // 1e-50 would become zero.
  const std::vector<std::string> fixed = {
      "1",    "1.0", "01",   "+1",   "1e0",  "0",  "-0",  "0.0",  "2",     "abc",   "\"abc\"",
      "nan",  "inf", "-inf", "1e39", "2e39", "x1", "1.5", "1.50", "\"1\"", "-1",    "1e-50",
      "0x10", "16",  "",     "a b",  "ABC",  "=",  "-",   "0e0",  "3",     "three", "4.0"};
  // A fixed seed, so a failure comes back the same way on each run.
  std::mt19937 random(12345);
  const int kinds[3] = {TK_WORD, TK_STRING, TK_NUMBER};
  for (int round = 0; round < 30; ++round) {
    wl* list = nullptr;
    std::vector<ModelEntry> model;
    // Runs through 50 made-up words per round, moved on by 7 each round: round 2 uses v14 to v63.
    int fresh = 0;
    for (int step = 0; step < 600; ++step) {
      int op = static_cast<int>(random() % 100);
      std::string text = random() % 3 == 0 ? "v" + std::to_string(fresh++ % 50 + round * 7)
                                           : fixed[random() % fixed.size()];
      // One text in five is replaced by a number from 0 to 39 with or without ".0", so that pairs
      // such as 7 and 7.0 meet often.
      if (random() % 5 == 0) text = std::to_string(random() % 40) + (random() % 2 ? ".0" : "");
      int kind = kinds[random() % 3];
      if (op < 55) {
        // The model is asked after the call but before it is changed itself, so both sides answer
        // for the same state.
        wl* head = add_listed_word(list, text.c_str(), kind, 0);
        int at = model_find(model, text, kind);
        if (at >= 0) {
          ++model[at].count;
          ASSERT_EQ(head, list);
        } else {
          model.insert(model.begin(), {text, kind, 1, head});
        }
        list = head;
      } else if (op < 75) {
        // is_listed_word knows no kinds and compares bytes, so the model is asked as for a word
        // whatever kind was drawn.
        int expected = model_find(model, text, TK_WORD) >= 0 ? 1 : 0;
        ASSERT_EQ(is_listed_word(list, text.c_str()), expected) << text;
      } else if (op < 90) {
        if (model.empty()) continue;
        size_t at = random() % model.size();
        wl* predecessor = at == 0 ? nullptr : model[at - 1].record;
        wl* follower = at + 1 < model.size() ? model[at + 1].record : nullptr;
        // Neighbours are taken from the model, so this also checks that the real list still has
        // the same links.
        ASSERT_EQ(unlink_word(&list, model[at].record, predecessor), follower);
        model.erase(model.begin() + static_cast<long>(at));
      } else if (op < 96) {
        // Prepended by hand.
        wl* entry = alloc_wl();
        // Nothing checks for a repeat here, so the list may now hold a value twice. Later
        // additions must raise the count of this newer entry, and once it is unlinked the older
        // one must be found again.
        entry->value = add_symbol(text.c_str())->text;
        entry->kind = static_cast<int16_t>(kind);
        entry->count = 1;
        entry->next = list;
        list = entry;
        model.insert(model.begin(), {text, kind, 1, entry});
      } else if (op < 98) {
        // A look into a sublist that starts in the middle.
        if (model.size() < 3) continue;
        // An index covers the list from its head, but a lookup that starts further down may report
        // only entries from there on. A value that stands only before the starting point must not
        // be found.
        size_t at = random() % model.size();
        std::vector<ModelEntry> tail(model.begin() + static_cast<long>(at), model.end());
        int expected = model_find(tail, text, TK_WORD) >= 0 ? 1 : 0;
        ASSERT_EQ(is_listed_word(model[at].record, text.c_str()), expected);
      } else {
        // The list may be empty at this point. Later steps may build a new index, which must give
        // the same answers as the dropped one.
        drop_word_index(list);
      }
      // The full comparison after each step shows a mistake at the operation that made it.
      expect_same(list, model);
      if (::testing::Test::HasFatalFailure()) return;
    }
    int64_t before = mem_current();
    release_wl_list(list);
    // The drop must equal the size of the records alone, so memory used by an index must not show
    // up in the counters.
    EXPECT_EQ(mem_current(), before - static_cast<int64_t>(model.size() * sizeof(wl)));
  }
}

TEST_F(RecordsTest, IndexedWordListsBehaveAsThePlainScan) { check_word_lists_against_model(); }

// With every index number taken, the entries of new indexes are found in
// the side table; they must behave just the same.
TEST_F(RecordsTest, IndexedWordListsBeyondTheNumberedIndexes) {
  limit_word_index_numbers(1);
  check_word_lists_against_model();
  // Puts the full range back for later tests. This line is reached even after a failed check,
  // because a fatal failure leaves only the helper function.
  limit_word_index_numbers(0xffff);
}

TEST_F(RecordsTest, IndexedNumberListsBehaveAsThePlainScan) {
  std::mt19937 random(99);
  const float fixed[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.5f, NAN, INFINITY, -INFINITY, FLT_MAX, 1e-40f};
  for (int round = 0; round < 30; ++round) {
    nl* list = nullptr;
    std::vector<std::pair<nl*, std::pair<float, int>>> model;  // record, (value, count)
    // Searches from a given place, so the same function serves for the whole list and for a
    // sublist. Plain float comparison makes the zeros equal and lets NaN match nothing.
    auto find = [&](float x, size_t from) -> int {
      for (size_t i = from; i < model.size(); ++i)
        if (model[i].second.first == x) return static_cast<int>(i);
      return -1;
    };
    for (int step = 0; step < 600; ++step) {
      // Quarter steps from 0 to 14.75 are exact as floats, and with only 60 of them repeats are
      // frequent.
      float x = random() % 4 == 0 ? fixed[random() % 10] : static_cast<float>(random() % 60) / 4;
      int op = static_cast<int>(random() % 100);
      if (op < 55) {
        nl* head = add_listed_number(list, x, 0);
        int at = find(x, 0);
        if (at >= 0) {
          ++model[at].second.second;
          ASSERT_EQ(head, list);
        } else {
          model.insert(model.begin(), {head, {x, 1}});
        }
        list = head;
      } else if (op < 75) {
        ASSERT_EQ(is_listed_number(list, x), find(x, 0) >= 0 ? 1 : 0);
      } else if (op < 90) {
        if (model.empty()) continue;
        size_t at = random() % model.size();
        nl* predecessor = at == 0 ? nullptr : model[at - 1].first;
        nl* follower = at + 1 < model.size() ? model[at + 1].first : nullptr;
        ASSERT_EQ(unlink_number(&list, model[at].first, predecessor), follower);
        model.erase(model.begin() + static_cast<long>(at));
      } else if (op < 97) {
        nl* entry = alloc_nl();
        entry->value = x;
        entry->count = 1;
        entry->next = list;
        list = entry;
        model.insert(model.begin(), {entry, {x, 1}});
      } else if (op < 99) {
        if (model.empty()) continue;
        size_t at = random() % model.size();
        // A lookup from the middle of the list must ignore matches nearer the head.
        ASSERT_EQ(is_listed_number(model[at].first, x), find(x, at) >= 0 ? 1 : 0);
      } else {
        drop_number_index(list);
      }
      size_t i = 0;
      for (nl* e = list; e != nullptr; e = e->next, ++i) {
        ASSERT_LT(i, model.size());
        // Record and count are compared, but not the value: a NaN would differ from itself.
        ASSERT_EQ(e, model[i].first);
        ASSERT_EQ(e->count, model[i].second.second);
      }
      ASSERT_EQ(i, model.size());
    }
    release_nl_list(list);
  }
}

TEST_F(RecordsTest, LongValueListsAreNotScanned) {
  const int count = 200000;
  // The counter runs for the whole process, so only its growth during this test counts.
  uint64_t compared = value_list_compare_count();
  wl* words = nullptr;
  wl* numbers = nullptr;
  nl* floats = nullptr;
  char text[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(text, sizeof text, "w%d", i);
    words = add_listed_word(words, text, TK_WORD, 0);
    std::snprintf(text, sizeof text, "%d.5", i);
    numbers = add_listed_word(numbers, text, TK_NUMBER, 0);
    // Whole numbers of this size are exact as floats, so no two of them fall together.
    floats = add_listed_number(floats, static_cast<float>(i), 0);
  }
  for (int i = 0; i < count; i += 3) {
    std::snprintf(text, sizeof text, "w%d", i);
    ASSERT_EQ(is_listed_word(words, text), 1);
    ASSERT_EQ(add_listed_word(words, text, TK_WORD, 0), words);
    std::snprintf(text, sizeof text, "%d.50", i);  // numerically equal
    ASSERT_EQ(add_listed_word(numbers, text, TK_NUMBER, 0), numbers);
    ASSERT_EQ(is_listed_number(floats, static_cast<float>(i)), 1);
  }
  EXPECT_EQ(is_listed_word(words, "w-1"), 0);
  // 600,000 additions and some 267,000 further calls may compare fewer than 1000 entries one by
  // one. Scanning would take about 20 billion comparisons for the words alone.
  EXPECT_LT(value_list_compare_count() - compared, 1000u);
  // Counts were raised on the right entries: w0 is the last entry.
  wl* last = words;
  while (last->next != nullptr) last = last->next;
  EXPECT_STREQ(last->value, "w0");
  EXPECT_EQ(last->count, 2);
  // The head is w199999, and 199999 is not divisible by 3, so the loop above never added it again.
  EXPECT_EQ(words->count, 1);
  // Removing through the index: every third entry.
  wl* predecessor = nullptr;
  // Counts removed entries too, so it is the place in the original list. The predecessor stays
  // where it is after a removal, since the next entry then follows the same one.
  int index = 0;
  for (wl* e = words; e != nullptr; ++index) {
    if (index % 3 == 0)
      e = unlink_word(&words, e, predecessor);
    else
      predecessor = e, e = e->next;
  }
  // w199999 stood at place 0 and was removed; w199998 stood at place 1 and stayed.
  EXPECT_EQ(is_listed_word(words, "w199999"), 0);
  EXPECT_EQ(is_listed_word(words, "w199998"), 1);
  // Entry k (newest first) holds w(count - 1 - k); every k divisible by 3
  // is gone, the others are still found.
  for (int i = 0; i < count; i += 7) {
    // For w7 the place was 199999 - 7 = 199992, which is divisible by 3, so it must be gone. A
    // step of 7 reaches both removed and remaining words.
    std::snprintf(text, sizeof text, "w%d", i);
    ASSERT_EQ(is_listed_word(words, text), (count - 1 - i) % 3 == 0 ? 0 : 1) << text;
  }
  release_wl_list(words);
  release_wl_list(numbers);
  release_nl_list(floats);
}

// Words whose hashes share their top bits all land in one part when a large
// index splits; that part must still take every one of them (and more).
TEST_F(RecordsTest, WordsCrowdingOnePartOfASplitIndex) {
  const size_t count = 70000;  // past the size at which the index splits
  std::vector<std::string> crowded;
  std::vector<std::string> absent;
  char text[32];
  for (unsigned i = 0; crowded.size() < count; ++i) {
    int length = std::snprintf(text, sizeof text, "c%u", i);
    // Leaves the top four bits of the hash, a number from 0 to 15. Words with 5 go into the list;
    // the first 1000 others serve as words that must not be found.
    uint32_t top = text_hash(text, static_cast<size_t>(length)) >> 28;
    if (top == 5)
      crowded.push_back(text);
    else if (absent.size() < 1000)
      absent.push_back(text);
  }
  uint64_t compared = value_list_compare_count();
  wl* list = nullptr;
  for (const std::string& word : crowded) list = add_listed_word(list, word.c_str(), TK_WORD, 0);
  for (size_t i = 0; i < count; i += 11) ASSERT_EQ(is_listed_word(list, crowded[i].c_str()), 1) << i;
  for (const std::string& word : absent) ASSERT_EQ(is_listed_word(list, word.c_str()), 0) << word;
  // Crowding must not turn lookups into scans of the list.
  EXPECT_LT(value_list_compare_count() - compared, 1000u);
  // Removing through the crowded part: every other entry.
  wl* predecessor = nullptr;
  size_t at = 0;
  // Starts by removing the head, so the null predecessor is covered too. crowded[69999] goes and
  // crowded[69998] stays, and so on in turn.
  for (wl* e = list; e != nullptr; ++at) {
    if (at % 2 == 0)
      e = unlink_word(&list, e, predecessor);
    else
      predecessor = e, e = e->next;
  }
  // Entry k (newest first) held crowded[count - 1 - k].
  for (size_t i = 0; i < count; i += 7)
    ASSERT_EQ(is_listed_word(list, crowded[i].c_str()), (count - 1 - i) % 2 == 0 ? 0 : 1) << i;
  release_wl_list(list);
}

TEST_F(RecordsTest, HandEditsAfterDroppingTheIndex) {
  wl* list = nullptr;
  char text[16];
  for (int i = 0; i < 100; ++i) {
    std::snprintf(text, sizeof text, "k%d", i);
    list = add_listed_word(list, text, TK_WORD, 0);
  }
  // Makes sure that 100 entries are enough for an index; without one the rest of the test would
  // prove nothing.
  ASSERT_NE(list->hidden_index, 0);
  drop_word_index(list);
  for (wl* e = list; e != nullptr; e = e->next) ASSERT_EQ(e->hidden_index, 0);
  // Inserted between the second and the third entry, an edit that an index could not notice. This
  // is why the index had to be dropped first.
  wl* inserted = alloc_wl();
  inserted->value = add_symbol("inserted")->text;
  inserted->kind = TK_WORD;
  inserted->next = list->next->next;
  list->next->next = inserted;
  // Found whether the lookup scans the list or works through a newly built index.
  EXPECT_EQ(is_listed_word(list, "inserted"), 1);
  EXPECT_EQ(is_listed_word(list, "k0"), 1);
  EXPECT_EQ(is_listed_word(list, "k100"), 0);
  release_wl_list(list);
}

// ---------------------------------------------------------------------------
// sort_by_position.

template <typename T>
T* reference_sort(T* list) {
  // The plain insertion sort that sort_by_position has to match, down to the order of equal
  // positions. It relinks the nodes it is given.
  if (list == nullptr || list->next == nullptr) return list;
  T* sorted = list;
  T* rest = list->next;
  sorted->next = nullptr;
  while (rest != nullptr) {
    T* entry = rest;
    rest = rest->next;
    // An equal position also goes to the front, so the later of two ties lands first. The walk
    // below stops before an equal position for the same reason.
    if (sorted->position >= entry->position) {
      entry->next = sorted;
      sorted = entry;
      continue;
    }
    T* at = sorted;
    while (at->next != nullptr && at->next->position < entry->position) at = at->next;
    entry->next = at->next;
    at->next = entry;
  }
  return sorted;
}

template <typename T>
std::vector<T*> order_of(T* list) {
  // Notes the nodes themselves, so that ties can be told apart after sorting.
  std::vector<T*> result;
  for (; list != nullptr; list = list->next) result.push_back(list);
  return result;
}

template <typename T>
T* make_list(const std::vector<int>& positions, T* (*alloc)()) {
  T* head = nullptr;
  T* tail = nullptr;
  // Appends at the end, so the nodes stand in the order of the given positions.
  for (int p : positions) {
    T* e = alloc();
    e->position = p;
    (tail == nullptr ? head : tail->next) = e;
    tail = e;
  }
  return head;
}

TEST_F(RecordsTest, SortByPositionPutsLaterTiesFirst) {
  def_fld* list = make_list<def_fld>({3, 2, 5, 2}, alloc_def_fld);
  std::vector<def_fld*> before = order_of(list);
  list = sort_by_position(list);
  // The steps for 3, 2, 5, 2: first 3, then 2 3, then 2 3 5, and last the second 2 goes before the
  // first one.
  EXPECT_EQ(order_of(list), (std::vector<def_fld*>{before[3], before[1], before[0], before[2]}));
  release_def_fld_list(list);
  // The cast picks the overload, since a bare nullptr fits both.
  EXPECT_EQ(sort_by_position(static_cast<fld*>(nullptr)), nullptr);
  fld* one = alloc_fld();
  EXPECT_EQ(sort_by_position(one), one);
  release_fld_list(one);
}

TEST_F(RecordsTest, SortByPositionMatchesTheInsertionSort) {
  std::mt19937 random(5);
  for (int length : {2, 3, 5, 16, 17, 18, 40, 100, 1000, 5000}) {
    for (int trial = 0; trial < 6; ++trial) {
      std::vector<int> positions(static_cast<size_t>(length));
      // Trials 0 and 3 use only the positions 1 to 3, which gives many ties; the others draw from
      // 1 up to the length.
      int spread = trial % 3 == 0 ? 3 : length;
      for (int& p : positions) p = static_cast<int>(random() % static_cast<unsigned>(spread)) + 1;
      if (trial == 4) std::sort(positions.begin(), positions.end());
      // Sorting through reverse iterators gives descending order, so each length also gets an
      // input that is already in order and one that is fully reversed.
      if (trial == 5) std::sort(positions.rbegin(), positions.rend());

      // Two equal lists are needed because sorting relinks the nodes. The results are compared by
      // each node's place in its own unsorted list.
      fld* a = make_list<fld>(positions, alloc_fld);
      fld* b = make_list<fld>(positions, alloc_fld);
      std::vector<fld*> a_nodes = order_of(a);
      std::vector<fld*> b_nodes = order_of(b);
      std::vector<size_t> expected;
      for (fld* e : order_of(reference_sort(a)))
        expected.push_back(
            static_cast<size_t>(std::find(a_nodes.begin(), a_nodes.end(), e) - a_nodes.begin()));
      fld* sorted = sort_by_position(b);
      std::vector<size_t> actual;
      for (fld* e : order_of(sorted))
        actual.push_back(
            static_cast<size_t>(std::find(b_nodes.begin(), b_nodes.end(), e) - b_nodes.begin()));
      ASSERT_EQ(actual, expected) << "length " << length << " trial " << trial;
      // The sorted head of this list was not kept, so its nodes are released one by one from the
      // notes.
      for (fld* e : a_nodes) release_fld(e);
      release_fld_list(sorted);

      def_fld* d = make_list<def_fld>(positions, alloc_def_fld);
      std::vector<def_fld*> d_nodes = order_of(d);
      d = sort_by_position(d);
      std::vector<size_t> d_actual;
      for (def_fld* e : order_of(d))
        d_actual.push_back(
            static_cast<size_t>(std::find(d_nodes.begin(), d_nodes.end(), e) - d_nodes.begin()));
      // The other overload must give the same order for the same positions.
      ASSERT_EQ(d_actual, expected);
      release_def_fld_list(d);
    }
  }
}

}  // namespace
