// The records in which a run collects what it learns from the rule files and
// the trace file, the knowledge base of their roots, and the operations on
// value lists that many readers share.
//
// Names are symbol texts (owned by the symbol table), file fields point into
// the run's file table; every other pointer owns what it points to unless a
// comment says it is a reference. Lists are newest first unless noted.
#ifndef NOLT_STORE_RECORDS_H_
#define NOLT_STORE_RECORDS_H_

#include <cstdint>

#include "store/tree.h"

struct symbol;
struct rule;
struct fb;

// A fact block: one deffacts construct.
struct fb {
  const char* name;
  const char* file;
  fb* next;
  int32_t fact_count;
};

// One fact of a deffacts, on the fact_refs list of its relation.
struct fbr {
  fb* fact_block;  // reference
  fbr* next;
  int32_t count;  // fields with the relation name; negated with a multi-field
};

// One use of a relation or external function by a rule.
struct rr {
  struct rule* rule;  // reference
  rr* next;
  int32_t count;
};

struct wl_index;
struct nl_index;

// One entry of a word list: words, strings (with quotes) or numbers as text.
//
// Value lists that grow long carry a hidden lookup index (hidden_index, set
// only by the value-list operations below; zero in a new record). It covers
// the entries from the list's head to its end and moves to each new head.
// Build and change such lists only with add_listed_word, unlink_word and the
// release operations (prepending records by hand is fine too, with the rule
// of take_new_token_text for the current token's text); a list edited
// by hand in any other way (an entry inserted after the head, a value
// changed, entries moved to another list) must first lose its index through
// drop_word_index. Never copy a record by value.
struct wl {
  wl* next;
  const char* value;
  int32_t count;
  int16_t kind;           // TK_WORD, TK_STRING or TK_NUMBER
  uint16_t hidden_index;  // private to the value-list operations (0: none)
};

// One entry of a number list (hidden_index as for wl; drop_number_index).
struct nl {
  nl* next;
  float value;
  int32_t count;
  nl_index* hidden_index;  // private to the value-list operations
};

// The literal values seen at one field or argument position.
struct fld {
  int32_t position;
  fld* next;
  wl* values;
};

// One relation or template name used anywhere.
struct rel {
  const char* name;
  rel* left;
  rel* right;
  rr* lhs_refs;
  fbr* fact_refs;
  rr* retract_refs;
  rr* assert_refs;
  fld* field_values;
};

// One rule name.
struct rule {
  const char* name;
  const char* file;
  const char* comment;  // quotes included; nullptr when none
  rule* left;
  rule* right;
  int16_t salience_set;
  int16_t salience;
  int32_t pattern_count;
  int32_t action_count;
  int32_t retract_count;
  int32_t assert_count;
  int32_t ext_call_count;
  int32_t not_count;
  int32_t if_count;
  int32_t while_count;
};

// One external function called by a rule.
struct ex {
  const char* name;
  rr* lhs_refs;
  rr* rhs_refs;
  ex* left;
  ex* right;
  fld* arg_values;
};

struct def_fld;

// One variable of the rule being read.
struct var {
  var* next;
  var* prev;           // the newer neighbour
  rel* relation;       // reference
  ex* function;        // reference
  def_fld* field_def;  // owned
  const char* name;
  int32_t retract_block;  // -1 never, -2 outside any block, else block number
  int32_t retract_kind;
  int32_t occurrences;
  int16_t kind;  // TK_SINGLE_VAR or TK_MULTI_VAR
  int32_t not_ordinal;
};

// One relation name of a pattern that names several alternatives.
struct mult_rel {
  const char* name;
  mult_rel* next;
};

// A buffered pattern token, a traced fact's field, or a template slot
// variable; kind is the token kind, the field position or the count.
struct field {
  const char* text;
  int32_t kind;
  field* next;
};

// One field (or argument) definition.
struct def_fld {
  int32_t position;
  def_fld* next;
  int16_t word_ok;
  int16_t string_ok;
  int16_t number_ok;
  wl* allowed_words;
  wl* allowed_strings;
  nl* allowed_numbers;
  int16_t max_set;
  int16_t min_set;
  float range_max;
  float range_min;
};

// A relation definition.
struct def_rel {
  const char* name;
  const char* file;
  def_rel* left;
  def_rel* right;
  int32_t max_fields;  // 10000 means no limit
  int32_t min_fields;
  def_fld* fields;
  int16_t origin;  // 0 placeholder, 1 defrelation, 2 deftemplate
};

// An external function definition.
struct def_ex {
  const char* name;
  const char* file;
  const char* true_name;
  int16_t returns_word;
  int16_t returns_string;
  int16_t returns_number;
  wl* asserts;
  wl* retracts;
  def_ex* left;
  def_ex* right;
  int32_t max_args;  // 10000 means no limit
  int32_t min_args;
  def_fld* args;
};

struct token_node;

// One slot of a template.
struct def_slot {
  const char* name;
  int32_t position;
  def_slot* next;
  int32_t max_elements;
  int32_t min_elements;
  token_node* defaults;
};

// A template definition; slots in order of definition.
struct def_tmp {
  const char* name;
  const char* file;
  def_tmp* left;
  def_tmp* right;
  int32_t field_count;
  def_slot* slots;
};

// A token as a record: pending tokens and slot defaults.
struct token {
  int16_t kind;
  float number;
  const char* text;
  struct symbol* symbol;
  const char* display_text;
};

struct token_node {
  struct token* token;
  token_node* next;
};

// Scratch counts of the report walks.
struct counter {
  int32_t count[4];
};

// One fact of a trace.
struct fact_list {
  int32_t number;
  int32_t field_count;
  field* fields;  // in the order written
  fact_list* next;
};

// One relation seen in a trace assertion.
struct a_rel {
  const char* name;
  int32_t existing;
  int32_t max_existing;
  fact_list* facts;
  int32_t asserted;
  int32_t retracted;
  a_rel* left;
  a_rel* right;
};

// One rule seen in a trace activation; the list is in order of first sight.
struct a_rule {
  const char* name;
  int32_t fired;
  int32_t activated;
  int32_t deactivated;
  a_rule* next;
};

// The roots of everything a run knows.
struct KnowledgeBase {
  fb* deffacts_list = nullptr;
  NameTree<rule> rule_tree;
  NameTree<rel> relation_tree;
  NameTree<ex> external_tree;
  var* fact_variables = nullptr;
  var* value_variables = nullptr;
  var* not_variables = nullptr;
  NameTree<def_rel> relation_definitions;
  NameTree<def_ex> external_definitions;
  NameTree<def_tmp> template_definitions;
  NameTree<a_rel> trace_relations;
  a_rule* trace_rules = nullptr;
};
extern KnowledgeBase& knowledge_base;

// Record allocators: zero-filled records with their defaults; they never
// return nullptr (out of memory ends the process).
fb* alloc_fb();
fbr* alloc_fbr();
rr* alloc_rr();
// A new reference to r with count, put at the front of *list.
rr* add_rule_ref(rr** list, rule* r, int32_t count);
rel* alloc_rel();
rule* alloc_rule();
fld* alloc_fld();
ex* alloc_ex();
wl* alloc_wl();
nl* alloc_nl();
var* alloc_var();
def_rel* alloc_def_rel();
def_tmp* alloc_def_tmp();
def_slot* alloc_def_slot();
def_fld* alloc_def_fld();
def_ex* alloc_def_ex();
counter* alloc_counter();
token_node* alloc_token_node();
mult_rel* alloc_mult_rel();
token* alloc_token();
a_rule* alloc_a_rule();
field* alloc_field();
fact_list* alloc_fact_list();
a_rel* alloc_a_rel();

// Release operations: each record goes back through counted_free.
void release_fb(fb* record);
void release_fbr(fbr* record);
void release_rr(rr* record);
void release_rel(rel* record);
void release_rule(rule* record);
void release_fld(fld* record);
void release_ex(ex* record);
void release_wl(wl* record);
void release_nl(nl* record);
void release_var(var* record);
void release_def_rel(def_rel* record);
void release_def_tmp(def_tmp* record);
void release_def_slot(def_slot* record);
void release_def_fld(def_fld* record);
void release_def_ex(def_ex* record);
void release_counter(counter* record);
void release_token_node(token_node* record);
void release_mult_rel(mult_rel* record);
void release_token(token* record);
void release_a_rule(a_rule* record);
void release_field(field* record);
void release_fact_list(fact_list* record);
void release_a_rel(a_rel* record);

// Whole collections.
void release_deffacts_list(fb* list);
void release_rule_tree(NameTree<rule>& tree);
void release_relation_tree(NameTree<rel>& tree);
void release_external_tree(NameTree<ex>& tree);
void release_variable_list(var* list);
void release_relation_definitions(NameTree<def_rel>& tree);
void release_external_definitions(NameTree<def_ex>& tree);
void release_template_definitions(NameTree<def_tmp>& tree);
void release_trace_relations(NameTree<a_rel>& tree);
void release_trace_rules(a_rule* list);
void release_def_fld_list(def_fld* list);
void release_def_slot_list(def_slot* list);  // with their defaults
void release_fld_list(fld* list);
void release_wl_list(wl* list);
void release_nl_list(nl* list);
void release_rr_list(rr* list);
void release_fbr_list(fbr* list);
void release_field_list(field* list);
void release_token_node_list(token_node* list);  // with their tokens
void release_mult_rel_list(mult_rel* list);

// Releases every root of the knowledge base in the reset's order and
// empties them (the not-variable list is the rule reader's).
void release_knowledge_base();

// Value lists. add_listed_word returns the list's new head; with kind
// TK_NUMBER it compares numerically (decimal conversion of both texts) with
// the entries of kind TK_NUMBER only, so a word or string never equals a
// number; with any other kind it compares byte-wise with every entry. On a
// match the entry's count rises (with report, a Warning "<%s> has been
// listed more than once in the allowed list."); otherwise a new entry with
// the interned text becomes the head. The first match in list order counts.
wl* add_listed_word(wl* list, const char* text, int kind, int report);
int is_listed_word(const wl* list, const char* text);
nl* add_listed_number(nl* list, float number, int report);
int is_listed_number(const nl* list, float number);
// Remove entry (after predecessor, or the head when predecessor is null),
// release it and return the entry that followed it.
wl* unlink_word(wl** head, wl* entry, wl* predecessor);
nl* unlink_number(nl** head, nl* entry, nl* predecessor);

// Frees the hidden lookup index of a list (entries and order unchanged), so
// that the list may be edited by hand; the operations above rebuild it when
// the list is long again.
void drop_word_index(wl* list);
void drop_number_index(nl* list);

// Entries that the value-list operations compared one by one so far in the
// process (a measure for tests: long lists are not scanned).
uint64_t value_list_compare_count();

// Stable-on-ties insertion sort by ascending position (an entry lands before
// earlier entries of the same position). Returns the new head; long lists
// are sorted in O(n log n) with the same result.
def_fld* sort_by_position(def_fld* list);
fld* sort_by_position(fld* list);

#endif  // NOLT_STORE_RECORDS_H_
