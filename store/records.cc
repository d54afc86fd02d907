// Record allocators, release operations and the release of the knowledge
// base. The value-list operations are in value_list.cc.
#include "store/records.h"

#include <new>

#include "store/alloc.h"
#include "store/value_index.h"

namespace {

// The knowledge base is never destroyed. Its records live until the process
// ends, reachable from it (a leak check at exit finds them held), and its
// tables are not handed back one by one just before the system takes the
// whole process back.
union KnowledgeBaseStorage {
  constexpr KnowledgeBaseStorage() : kb() {}
  ~KnowledgeBaseStorage() {}
  KnowledgeBase kb;
};
constinit KnowledgeBaseStorage knowledge_base_storage;

}  // namespace

KnowledgeBase& knowledge_base = knowledge_base_storage.kb;

namespace {

// A zero-filled record from the counted allocator; out of memory ends the
// process with "Out of memory." (must_alloc).
template <typename T>
T* make(const char* label) {
  return new (must_alloc(sizeof(T), label)) T();
}

template <typename T>
void give_back(T* record) {
  if (record != nullptr) counted_free(record, sizeof(T));
}

// Each entry of a plain list, through its release operation.
template <typename T, typename F>
void release_each(T* list, F release) {
  while (list != nullptr) {
    T* next = list->next;
    release(list);
    list = next;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Allocators with their trace labels and defaults.

fb* alloc_fb() { return make<fb>("alloc_fb"); }
fbr* alloc_fbr() { return make<fbr>("alloc_fbr"); }
rr* alloc_rr() { return make<rr>("alloc_rr"); }
rr* add_rule_ref(rr** list, rule* r, int32_t count) {
  rr* ref = alloc_rr();
  ref->rule = r;
  ref->count = count;
  ref->next = *list;
  *list = ref;
  return ref;
}
rel* alloc_rel() { return make<rel>("alloc_rel"); }
rule* alloc_rule() { return make<rule>("alloc_rule"); }
fld* alloc_fld() { return make<fld>("alloc_fld"); }
ex* alloc_ex() { return make<ex>("alloc_ex"); }
wl* alloc_wl() { return make<wl>("all0c_wl"); }  // the label is written with a zero
nl* alloc_nl() { return make<nl>("alloc_nl"); }
var* alloc_var() { return make<var>("alloc_var"); }

def_rel* alloc_def_rel() {
  def_rel* record = make<def_rel>("alloc_def_rel");
  record->max_fields = 10000;
  return record;
}

def_tmp* alloc_def_tmp() { return make<def_tmp>("alloc_def_tmp"); }

def_slot* alloc_def_slot() {
  def_slot* record = make<def_slot>("alloc_def_slot");
  record->max_elements = 9900;
  return record;
}

def_fld* alloc_def_fld() {
  def_fld* record = make<def_fld>("alloc_def_fld");
  record->word_ok = 1;
  record->string_ok = 1;
  record->number_ok = 1;
  record->range_max = 1000.0f;
  record->range_min = -1000.0f;
  return record;
}

def_ex* alloc_def_ex() {
  def_ex* record = make<def_ex>("alloc_def_ex");
  record->max_args = 10000;
  return record;
}

counter* alloc_counter() { return make<counter>("alloc_counter"); }
token_node* alloc_token_node() { return make<token_node>("alloc_token_node"); }
mult_rel* alloc_mult_rel() { return make<mult_rel>("alloc_mult_rel"); }
token* alloc_token() { return make<token>("alloc_token"); }
a_rule* alloc_a_rule() { return make<a_rule>("alloc_a_rule"); }
field* alloc_field() { return make<field>("alloc_field"); }
fact_list* alloc_fact_list() { return make<fact_list>("alloc_fact_list"); }
a_rel* alloc_a_rel() { return make<a_rel>("alloc_a_rel"); }

// ---------------------------------------------------------------------------
// Single records: each goes back through counted_free (what hangs from it is
// released by the collection operations below).

void release_fb(fb* record) { give_back(record); }
void release_fbr(fbr* record) { give_back(record); }
void release_rr(rr* record) { give_back(record); }
void release_rel(rel* record) { give_back(record); }
void release_rule(rule* record) { give_back(record); }
void release_fld(fld* record) { give_back(record); }
void release_ex(ex* record) { give_back(record); }

void release_wl(wl* record) {
  if (record == nullptr) return;
  detach_word_entry(record);
  give_back(record);
}

void release_nl(nl* record) {
  if (record == nullptr) return;
  detach_number_entry(record);
  give_back(record);
}

void release_var(var* record) { give_back(record); }
void release_def_rel(def_rel* record) { give_back(record); }
void release_def_tmp(def_tmp* record) { give_back(record); }
void release_def_slot(def_slot* record) { give_back(record); }
void release_def_fld(def_fld* record) { give_back(record); }
void release_def_ex(def_ex* record) { give_back(record); }
void release_counter(counter* record) { give_back(record); }
void release_token_node(token_node* record) { give_back(record); }
void release_mult_rel(mult_rel* record) { give_back(record); }
void release_token(token* record) { give_back(record); }
void release_a_rule(a_rule* record) { give_back(record); }
void release_field(field* record) { give_back(record); }
void release_fact_list(fact_list* record) { give_back(record); }
void release_a_rel(a_rel* record) { give_back(record); }

// ---------------------------------------------------------------------------
// Lists.

void release_wl_list(wl* list) {
  while (list != nullptr) {
    if (free_word_index_if_head(list)) {
      // The index covered this entry and every one after it: it is gone, so
      // the rest go back without index bookkeeping.
      while (list != nullptr) {
        wl* next = list->next;
        give_back(list);
        list = next;
      }
      return;
    }
    wl* next = list->next;
    release_wl(list);
    list = next;
  }
}

void release_nl_list(nl* list) {
  while (list != nullptr) {
    if (free_number_index_if_head(list)) {
      while (list != nullptr) {
        nl* next = list->next;
        give_back(list);
        list = next;
      }
      return;
    }
    nl* next = list->next;
    release_nl(list);
    list = next;
  }
}

void release_rr_list(rr* list) { release_each(list, release_rr); }
void release_fbr_list(fbr* list) { release_each(list, release_fbr); }
void release_field_list(field* list) { release_each(list, release_field); }
void release_mult_rel_list(mult_rel* list) { release_each(list, release_mult_rel); }

void release_token_node_list(token_node* list) {
  while (list != nullptr) {
    token_node* next = list->next;
    release_token(list->token);
    release_token_node(list);
    list = next;
  }
}

// Each slot: the def_slot, then every token of its defaults with its
// token_node.
void release_def_slot_list(def_slot* list) {
  while (list != nullptr) {
    def_slot* next = list->next;
    token_node* defaults = list->defaults;
    release_def_slot(list);
    release_token_node_list(defaults);
    list = next;
  }
}

void release_def_fld_list(def_fld* list) {
  while (list != nullptr) {
    def_fld* next = list->next;
    release_wl_list(list->allowed_words);
    release_wl_list(list->allowed_strings);
    release_nl_list(list->allowed_numbers);
    release_def_fld(list);
    list = next;
  }
}

void release_fld_list(fld* list) {
  while (list != nullptr) {
    fld* next = list->next;
    release_wl_list(list->values);
    release_fld(list);
    list = next;
  }
}

void release_deffacts_list(fb* list) { release_each(list, release_fb); }

void release_variable_list(var* list) {
  // The relation and function a variable refers to are not released.
  while (list != nullptr) {
    var* next = list->next;
    release_def_fld_list(list->field_def);
    release_var(list);
    list = next;
  }
}

void release_trace_rules(a_rule* list) { release_each(list, release_a_rule); }

// ---------------------------------------------------------------------------
// Trees: NameTree::release visits left subtree, right subtree, then the node,
// with an explicit stack, and empties the tree.

void release_rule_tree(NameTree<rule>& tree) {
  tree.release([](rule* node) { release_rule(node); });
}

void release_relation_tree(NameTree<rel>& tree) {
  tree.release([](rel* node) {
    release_rr_list(node->lhs_refs);
    release_fbr_list(node->fact_refs);
    release_rr_list(node->retract_refs);
    release_rr_list(node->assert_refs);
    release_fld_list(node->field_values);
    release_rel(node);
  });
}

void release_external_tree(NameTree<ex>& tree) {
  tree.release([](ex* node) {
    release_rr_list(node->lhs_refs);
    release_rr_list(node->rhs_refs);
    release_fld_list(node->arg_values);
    release_ex(node);
  });
}

void release_relation_definitions(NameTree<def_rel>& tree) {
  tree.release([](def_rel* node) {
    release_def_fld_list(node->fields);
    release_def_rel(node);
  });
}

void release_external_definitions(NameTree<def_ex>& tree) {
  tree.release([](def_ex* node) {
    release_wl_list(node->asserts);
    release_wl_list(node->retracts);
    release_def_fld_list(node->args);
    release_def_ex(node);
  });
}

void release_template_definitions(NameTree<def_tmp>& tree) {
  tree.release([](def_tmp* node) {
    release_def_slot_list(node->slots);
    release_def_tmp(node);
  });
}

void release_trace_relations(NameTree<a_rel>& tree) {
  tree.release([](a_rel* node) {
    fact_list* fact = node->facts;
    while (fact != nullptr) {
      fact_list* next = fact->next;
      release_field_list(fact->fields);
      release_fact_list(fact);
      fact = next;
    }
    release_a_rel(node);
  });
}

// ---------------------------------------------------------------------------

void release_knowledge_base() {
  KnowledgeBase& kb = knowledge_base;
  release_deffacts_list(kb.deffacts_list);
  kb.deffacts_list = nullptr;
  release_rule_tree(kb.rule_tree);
  release_relation_tree(kb.relation_tree);
  release_variable_list(kb.fact_variables);
  kb.fact_variables = nullptr;
  release_external_tree(kb.external_tree);
  release_relation_definitions(kb.relation_definitions);
  release_external_definitions(kb.external_definitions);
  release_variable_list(kb.value_variables);
  kb.value_variables = nullptr;
  release_template_definitions(kb.template_definitions);
  release_trace_relations(kb.trace_relations);
  release_trace_rules(kb.trace_rules);
  kb.trace_rules = nullptr;
  // The not-variable list is the rule reader's (it empties it per rule).
}
