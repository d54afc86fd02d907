/*
 * Tracks the variables of the rule being read and reports misuse at the occurrence or when the
 * rule ends. An occurrence takes its name from the current token, finds it through a hash index
 * beside the fact or value list, then creates or updates a record holding use count, field
 * definition, enclosing not and last retraction. Negated uses go to a third list, which is later
 * matched against the value variables. The lists and indexes are shared globals: whoever releases
 * a list must clear its index before the next lookup, and the negation check needs both lists
 * still filled.
 */
#include "reader/variables.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "driver/output.h"
#include "nolt.h"
#include "reader/actions.h"
#include "reader/defrule.h"
#include "reader/scanner.h"
#include "store/alloc.h"
#include "store/symbol.h"
#include "verify/call_checks.h"
#include "verify/defrelation.h"
#include "verify/variable_checks.h"

namespace {

// The negation map is keyed by name with the store's text hash.
struct NameHash {
  size_t operator()(std::string_view name) const { return text_hash(name.data(), name.size()); }
};

// A variable name with its text hash (of the bytes up to its terminator).
struct NameKey {
  const char* name;
  uint32_t hash;
};

// The hash of a symbol's text is known; a text that is no symbol's own (or
// a symbol whose text holds a NUL) is hashed here.
NameKey key_of(const char* name, const symbol* sym) {
  // The lengths differ when the symbol's text holds a NUL. For the three bytes a, NUL, b the
  // symbol's hash covers all three, while names here compare as C strings, so the single byte a is
  // hashed instead and equal names keep equal hashes.
  size_t length = std::strlen(name);
  if (sym != nullptr && sym->length == length) return {name, sym->hash};
  return {name, text_hash(name, length)};
}

NameKey key_of(const char* name) { return key_of(name, own_symbol(name)); }

// A name index beside one variable list, so that a rule with very many
// variables is not searched end to end at every occurrence. Only this file
// pushes on the lists; whatever empties a list clears its index.
//
// An open-addressing table whose cells carry the stamp of the rule they
// were filled in: clearing takes a new stamp instead of touching the cells,
// so a rule pays only for its own variables.
class VariableIndex {
 public:
  explicit VariableIndex(var** head) : head_(head) {}

  // The count is tested first so that an empty index costs no hashing of the name.
  var* find(const char* name) { return count_ == 0 ? nullptr : find(key_of(name)); }

  var* find(const NameKey& key) const {
    // Needed before the mask is taken: a table that has never grown has no cells, and size() - 1
    // would wrap around.
    if (count_ == 0) return nullptr;
    size_t mask = cells_.size() - 1;
    for (size_t i = key.hash & mask;; i = (i + 1) & mask) {
      const Cell& cell = cells_[i];
      // A cell with an old stamp ends the probe. This holds because entries are never removed
      // singly, so no gap can open inside a chain, and because at least half the cells stay free,
      // so the loop ends.
      if (cell.stamp != stamp_) return nullptr;
      if (cell.hash == key.hash && same_name(cell.v->name, key.name)) return cell.v;
    }
  }

  // Pushes v at the head of the list; key is v's name.
  void push(var* v, const NameKey& key) {
    // The list is linked newest first, and an older variable of the same name stays in it even
    // when the index moves on to the new one.
    v->next = *head_;
    v->prev = nullptr;
    if (*head_ != nullptr) (*head_)->prev = v;
    *head_ = v;
    // Growing before the probe keeps the table at most half full. The first push finds 0 cells and
    // makes 16; with 8 entries in 16 cells, the ninth gives 18 > 16 and doubles the table to 32.
    if (2 * (count_ + 1) > cells_.size()) grow();
    size_t mask = cells_.size() - 1;
    for (size_t i = key.hash & mask;; i = (i + 1) & mask) {
      Cell& cell = cells_[i];
      if (cell.stamp != stamp_) {
        cell = Cell{v, key.hash, stamp_};
        ++count_;
        return;
      }
      // A name pushed again takes over its entry.
      if (cell.hash == key.hash && same_name(cell.v->name, key.name)) {
        // The count stays as it is, since no new cell was filled; find now returns the newest
        // variable of that name.
        cell.v = v;
        return;
      }
    }
  }
  void push(var* v) { push(v, key_of(v->name)); }

  // Forgets the index (the list itself is released by the caller).
  void clear() {
    // With no entries, no cell carries the current stamp, so the stamp can be kept.
    if (count_ == 0) return;
    count_ = 0;
    // Old cells keep pointers to released variables, but their stamp is compared before the
    // pointer is followed, so they are not read again.
    if (++stamp_ == 0) {
      // The stamps wrapped: no cell may look filled.
      for (Cell& cell : cells_) cell.stamp = 0;
      // Stamp 0 is reserved for unfilled cells, so the current stamp restarts at 1.
      stamp_ = 1;
    }
  }

 private:
  struct Cell {
    var* v;
    uint32_t hash;
    uint32_t stamp;  // filled while equal to stamp_
  };

  static bool same_name(const char* a, const char* b) {
    return a == b || std::strcmp(a, b) == 0;
  }

  void grow() {
    // New cells have stamp 0, which the current stamp never equals, so they count as free.
    std::vector<Cell> old(cells_.empty() ? 16 : 2 * cells_.size(), Cell{nullptr, 0, 0});
    old.swap(cells_);
    size_t mask = cells_.size() - 1;
    for (const Cell& cell : old) {
      // Only the current rule's entries move; leftovers of earlier rules are dropped here.
      if (cell.stamp != stamp_) continue;
      size_t i = cell.hash & mask;
      while (cells_[i].stamp == stamp_) i = (i + 1) & mask;
      // The names in the table are already distinct, so the first free cell will do and no names
      // are compared.
      cells_[i] = cell;
    }
  }

  // The address of the list's head, not its value, so the index follows the list when other code
  // resets it to null.
  var** head_;
  std::vector<Cell> cells_;
  size_t count_ = 0;
  uint32_t stamp_ = 1;
};

VariableIndex fact_variable_index(&knowledge_base.fact_variables);
VariableIndex value_variable_index(&knowledge_base.value_variables);

VariableIndex& fact_index() { return fact_variable_index; }
VariableIndex& value_index() { return value_variable_index; }

// The text format_text(before "%.<limit>s" after, name) gives, without the
// printf machinery: these messages come once per rule or more.
constexpr size_t kWhole = SIZE_MAX;  // "%s": no limit

void report_named(int level, std::string_view before, const char* name, size_t limit,
                  std::string_view after) {
  report_message(level, TextLine().text(before).prefix(name, limit).text(after).view());
}

// The current token's variable name, interned, with its hash; a null name,
// after the ERROR, when a fact variable has that name.
NameKey value_variable_key() {
  // The key's name is the symbol's own text, which new variables store without copying. A caller
  // that gets the null name must stop, leaving the occurrence unrecorded.
  const symbol* sym = current_token_symbol();
  NameKey key = key_of(sym->text, sym);
  if (fact_index().find(key) == nullptr) return key;
  report_named(LEVEL_ERROR, "Variable <", key.name, 40, "> bound to both a fact and a value.");
  return {nullptr, 0};
}

int verifying() { return settings.verify_with_defrelations != 0; }

int32_t rule_not_count() {
  // Outside a rule the count is 0, which cannot equal the positive ordinal of a variable bound
  // inside a not.
  return current_rule == nullptr ? 0 : current_rule->not_count;
}

// For not-variables only: they own a copy of their name, whereas the names in the other two lists
// belong to symbols and must not be freed this way. The size passed matches the allocation in
// link_to_not_variable_list.
void release_not_variable(var* v) {
  if (v->name != nullptr)
    counted_free(const_cast<char*>(v->name), std::strlen(v->name) + 1);
  release_def_fld_list(v->field_def);
  release_var(v);
}

// The accumulated-definition step of an occurrence at a checked place.
// side is kLhsOccurrence or kRhsOccurrence.
void narrow_definition(var* v, rel* relation, ex* function, int32_t position,
                       int field_kind, int side) {
  // The first checked place gives the variable a copy of its definition, and later places are
  // checked against what the variable then holds. Position 0 leaves the definition untouched.
  if (!verifying() || position <= 0) return;
  if (field_kind == kRelationField && relation != nullptr) {
    if (v->field_def == nullptr)
      v->field_def = copy_field_definition(relation->name, position);
    else
      check_variable_field(side, relation->name, v->name, v->field_def,
                           position);
  } else if (field_kind == kArgumentField && function != nullptr) {
    if (v->field_def == nullptr)
      v->field_def = copy_argument_definition(function->name, position);
    else
      check_variable_argument(function->name, v->name, v->field_def, position,
                              side);
  }
}

void report_kind_mismatch(const var* v, int kind) {
  // The variable keeps the kind of its first occurrence, so each later occurrence of the other
  // kind is reported again.
  if (v->kind != kind)
    report_named(LEVEL_ERROR, "Variable <", v->name, 40,
                 "> bound to both single and multiple fields.");
}

// The one entry of a list that holds exactly one, else nullptr.
template <typename T>
const T* single_entry(const T* list) {
  // An empty list gives nullptr too, so a field without listed values does not pass for a field
  // with a single value.
  return list != nullptr && list->next == nullptr ? list : nullptr;
}

}  // namespace

void reset_rule_variables() {
  release_variable_list(knowledge_base.fact_variables);
  knowledge_base.fact_variables = nullptr;
  release_variable_list(knowledge_base.value_variables);
  knowledge_base.value_variables = nullptr;
  // The cells still point at the variables just released, so no lookup may come between the
  // release and this step.
  fact_index().clear();
  value_index().clear();
  empty_not_variables();
}

void reset_variables_reader() {
  fact_index().clear();
  value_index().clear();
}

void empty_not_variables() {
  var* v = knowledge_base.not_variables;
  while (v != nullptr) {
    // The link is read first because the entry is released before the loop moves on.
    var* next = v->next;
    release_not_variable(v);
    v = next;
  }
  knowledge_base.not_variables = nullptr;
}

var* find_fact_variable(const char* name) {
  return name == nullptr ? nullptr : fact_index().find(name);
}

var* find_value_variable(const char* name) {
  return name == nullptr ? nullptr : value_index().find(name);
}

int register_fact_variable(const char* name, int inside_or, var** accepted) {
  if (accepted != nullptr) *accepted = nullptr;
  // Mostly the current token's text, whose symbol is at hand.
  const symbol* sym = name != nullptr && name == current_token.text
                          ? current_token_symbol()
                          : add_symbol(name == nullptr ? "" : name);
  // The symbol is settled before the arrow is read, because next_token replaces the current token
  // that name may point into.
  NameKey key = key_of(sym->text, sym);
  name = key.name;
  if (next_token(run.current_input) != TK_BIND_ARROW) return -1;
  if (next_token(run.current_input) != TK_LPAREN) return -1;
  // From here on the result is 0 even after an error: the syntax was right, and the null in
  // *accepted tells the caller that no variable was bound.
  if (value_index().find(key) != nullptr) {
    report_named(LEVEL_ERROR, "Variable <", name, 50, "> bound to both a fact and a value.");
    return 0;
  }
  var* v = fact_index().find(key);
  if (v != nullptr) {
    // Inside an or, the same name may be bound again, and the pattern gets the existing variable
    // back.
    if (!inside_or) {
      report_named(LEVEL_ERROR, "Variable <", name, 50, "> bound to more than one fact.");
      return 0;
    }
  } else {
    v = alloc_var();
    v->name = name;
    // -1 means not retracted yet. mark_retracted later puts a positive block id here, or -2 for a
    // retraction outside any block.
    v->retract_block = -1;
    fact_index().push(v, key);
  }
  if (accepted != nullptr) *accepted = v;
  return 0;
}

void note_pattern_variable(rel* relation, ex* function, int kind,
                           int32_t position, int counted, int32_t not_ordinal,
                           int field_kind, int negated) {
  NameKey key = value_variable_key();
  const char* name = key.name;
  if (name == nullptr) return;
  if (not_ordinal < 0) not_ordinal = 0;
  var* v = value_index().find(key);
  if (v == nullptr) {
    // A negated occurrence cannot bind. No variable is created, so the next plain occurrence is
    // still treated as the first.
    if (negated) {
      report_named(LEVEL_ERROR, "Variable <", name, 40, "> used before being bound.");
      return;
    }
    v = alloc_var();
    v->name = name;
    if (field_kind == kRelationField) v->relation = relation;
    if (field_kind == kArgumentField) v->function = function;
    v->kind = static_cast<int16_t>(kind);
    // The binding itself counts as one, whatever counted says; finish_rule_variables relies on
    // this when it treats 1 as unused.
    v->occurrences = 1;
    v->not_ordinal = not_ordinal;
    value_index().push(v, key);
    if (verifying() && position > 0) {
      if (field_kind == kRelationField && relation != nullptr)
        v->field_def = copy_field_definition(relation->name, position);
      else if (field_kind == kArgumentField && function != nullptr)
        v->field_def = copy_argument_definition(function->name, position);
    }
    return;
  }
  // A negated field names a value it must not hold, so its definition must not narrow the
  // variable's. This path also skips the kind and not checks, and adds a use regardless of
  // counted.
  if (negated && verifying() && position > 0 && relation != nullptr) {
    v->occurrences += 1;
    note_negated_use(relation, name, position);
    return;
  }
  report_kind_mismatch(v, kind);
  narrow_definition(v, relation, function, position, field_kind,
                    kLhsOccurrence);
  // The variable was bound inside a not. With its ordinal 1, a use outside any not (0) draws the
  // first warning, and a use inside a not while the rule's count is 2 draws the second. Either way
  // the use is still counted below.
  if (v->not_ordinal > 0) {
    if (not_ordinal == 0) {
      report_named(LEVEL_WARNING, "Variable <", name, kWhole,
                   "> : Can only use variables bound in a not inside that not.");
    } else if (rule_not_count() != v->not_ordinal) {
      report_named(LEVEL_WARNING, " Variable <", name, kWhole,
                   "> bound inside a not is not constrained by\n"
                   "        the previous NOT pattern(s) ");
    }
  }
  if (counted) v->occurrences += 1;
}

void note_action_variable(int kind, int32_t position, int32_t not_ordinal,
                          int field_kind, ex* function, rel* relation) {
  NameKey key = value_variable_key();
  const char* name = key.name;
  if (name == nullptr) return;
  if (not_ordinal < 0) not_ordinal = 0;
  // An unbound name is reported but not added, so each further use of it in the actions is
  // reported again.
  var* v = value_index().find(key);
  if (v == nullptr) {
    report_named(LEVEL_ERROR, "Variable <", name, 40, "> used before being bound!");
    return;
  }
  report_kind_mismatch(v, kind);
  // This must precede narrow_definition, which ignores a relation field whose relation is null.
  if (relation == nullptr) relation = current_relation;
  narrow_definition(v, relation, function, position, field_kind,
                    kRhsOccurrence);
  if (v->not_ordinal > 0) {
    // The counterpart in note_pattern_variable only warns; on the action side a use outside the
    // not is an error.
    if (not_ordinal == 0) {
      report_named(LEVEL_ERROR, "Undefined variable <", name, kWhole,
                   "> referenced on rhs of rule");
    } else if (rule_not_count() != v->not_ordinal) {
      report_named(LEVEL_WARNING, "Variable <", name, kWhole,
                   "> bound inside a not is not constrained by\n"
                   " the previous NOT pattern(s)");
    }
  }
  v->occurrences += 1;
}

void note_negated_use(rel* relation, const char* name, int32_t position) {
  if (relation == nullptr) return;
  def_rel* d = find_relation_definition(relation->name);
  if (d == nullptr) {
    enter_def_rel(knowledge_base.relation_definitions, relation->name);
    report_named(LEVEL_ERROR, "Relation <", relation->name, 40,
                 "> was referenced before it is defined.");
    return;
  }
  const def_fld* f = find_field_of(d, position);
  if (f == nullptr) {
    report_message(LEVEL_WARNING,
                   TextLine().text("field ").number(position).text(" is not defined.").view());
    return;
  }
  // Only a field of exactly one type with exactly one listed value matters later. If it allows
  // just the word on, negating a variable that can only be on leaves nothing to match; with a
  // second type or value something could remain, so nothing is linked.
  int types = (f->word_ok ? 1 : 0) + (f->string_ok ? 1 : 0) +
              (f->number_ok ? 1 : 0);
  if (types != 1) return;
  if ((f->word_ok && single_entry(f->allowed_words) != nullptr) ||
      (f->string_ok && single_entry(f->allowed_strings) != nullptr) ||
      (f->number_ok && single_entry(f->allowed_numbers) != nullptr))
    link_to_not_variable_list(relation, name, position);
}

void link_to_not_variable_list(rel* relation, const char* name,
                               int32_t position) {
  if (name == nullptr) name = "";
  size_t size = std::strlen(name) + 1;
  // The entry owns this copy, which release_not_variable frees. A null name has become an empty
  // one, so check_negated_variables can build its keys without a null test.
  char* copy =
      static_cast<char*>(must_alloc(size, "link_to_not_variable_list"));
  std::memcpy(copy, name, size);
  var* v = alloc_var();
  v->name = copy;
  v->relation = relation;
  // Without a relation the definition stays unset, and single_value_match then reports no match.
  if (relation != nullptr)
    v->field_def = copy_field_definition(relation->name, position);
  v->next = knowledge_base.not_variables;
  if (v->next != nullptr) v->next->prev = v;
  knowledge_base.not_variables = v;
}

void check_negated_variables(rule* r) {
  if (knowledge_base.not_variables == nullptr) return;
  // The not-variables of each name, newest first, found in one pass.
  std::unordered_map<std::string_view, std::vector<var*>, NameHash> negated;
  // The map's keys view the names owned by the not-variables, so that list must not be emptied
  // while the map is in use.
  for (var* q = knowledge_base.not_variables; q != nullptr; q = q->next)
    negated[std::string_view(q->name)].push_back(q);
  for (var* p = knowledge_base.value_variables; p != nullptr; p = p->next) {
    auto it = negated.find(std::string_view(p->name));
    if (it == negated.end()) continue;
    // A variable negated in two such fields has two entries here and can draw the warning twice.
    for (var* q : it->second) {
      if (single_value_match(q->field_def, p->field_def))
        report_message(LEVEL_WARNING, TextLine()
                                          .text("rule <")
                                          .prefix(r == nullptr ? "(null)" : r->name, 40)
                                          .text("> may not fire due to the negation of variable <")
                                          .prefix(p->name, 40)
                                          .text(">.")
                                          .view());
    }
  }
}

int single_value_match(const def_fld* a, const def_fld* b) {
  // A missing definition on either side proves nothing, so it counts as no match.
  if (b == nullptr || a == nullptr) return 0;
  // Types are tried in the order word, string, number, and only the first value of a is compared,
  // which suffices as note_negated_use links single-value fields. If a allows the word on, b
  // matches when it allows on alone; on and off together, or on plus numbers, give 0.
  if (a->word_ok) {
    const wl* only = single_entry(b->allowed_words);
    return b->word_ok && !b->string_ok && !b->number_ok && only != nullptr &&
           a->allowed_words != nullptr &&
           std::strcmp(only->value, a->allowed_words->value) == 0;
  }
  if (a->string_ok) {
    const wl* only = single_entry(b->allowed_strings);
    return b->string_ok && !b->word_ok && !b->number_ok && only != nullptr &&
           a->allowed_strings != nullptr &&
           std::strcmp(only->value, a->allowed_strings->value) == 0;
  }
  if (a->number_ok) {
    const nl* only = single_entry(b->allowed_numbers);
    return b->number_ok && !b->word_ok && !b->string_ok && only != nullptr &&
           a->allowed_numbers != nullptr &&
           only->value == a->allowed_numbers->value;
  }
  // Reached only when a allows none of the three types.
  report_message(LEVEL_WARNING, " INTERNAL ERROR.");
  return 0;
}

// Compares the block of the last retraction, r, with the innermost open block, e. It expects a
// variable already retracted; note_retraction handles -1 itself.
int retraction_conflict(const var* v) {
  BlockPosition inner = innermost_block();
  int32_t e = inner.id;
  int32_t r = v->retract_block;
  if (r == -2) return -2;
  if (r < e) {
    // Retracted in the then-part of if r, now inside an if in its else
    // part: the branches exclude each other, as directly in that else part.
    if (v->retract_kind == BLOCK_IF && in_else_part(r)) return -6;
    // An earlier block that still encloses this place means the fact is surely gone (-4); one that
    // does not may have been skipped at run time (-3).
    return block_is_enclosing(r) ? -4 : -3;
  }
  // The earlier retraction lies in a block with a higher id than the current one. With e 3 in its
  // else part and else_start 5, r 4 belongs to the then-part and gives 0, while r 5 gives -5, a
  // possible repeat.
  if (r > e) return inner.kind == BLOCK_ELSE && r < inner.else_start ? 0 : -5;
  // Here both retractions are in the same block: the same part gives -7, a certain repeat, and
  // different parts give -6, if against else.
  return v->retract_kind == inner.kind ? -7 : -6;
}

void mark_retracted(var* v) {
  BlockPosition inner = innermost_block();
  if (inner.id > 0) {
    // Only the latest retraction is kept, so a later conflict check sees this block and not the
    // ones before it.
    v->retract_block = inner.id;
    v->retract_kind = inner.kind;
  } else {
    // retract_kind may stay stale here, since retraction_conflict returns on -2 before reading it.
    v->retract_block = -2;
  }
}

void note_retraction(const char* name, rule* r, int modify) {
  var* v = find_fact_variable(name);
  if (v == nullptr) {
    report_message(LEVEL_ERROR, modify ? "Attempted to modify unbound fact."
                                       : "Attempted to retract unbound fact.");
    return;
  }
  int kind = v->retract_block == -1 ? -1 : retraction_conflict(v);
  switch (kind) {
    case -2:
    case -4:
    case -7:
      report_named(LEVEL_ERROR, "Multiple retraction/modication of variable ", v->name, 40,
                   ".");
      // A certain repeat ends here, adding no reference and leaving the earlier mark in place. The
      // mere warnings go on to record this retraction as well.
      return;
    case -3:
    case -5:
      report_named(LEVEL_WARNING, "Possible multiple retraction/modication. of variable ",
                   v->name, 40, "");
      break;
    case -6:
      report_named(LEVEL_WARNING, "Variable <", v->name, 40,
                   "> retracted/modified in both if and else.");
      break;
    // Covers a first retraction (-1) and one in the opposite branch (0), neither of which needs a
    // message.
    default:
      break;
  }
  if (v->relation != nullptr) add_rule_ref(&v->relation->retract_refs, r, 0);
  mark_retracted(v);
}

void finish_rule_variables() {
  // The reports must come before the release below. The lists run newest first, so the warnings
  // appear in reverse order of binding.
  for (var* v = knowledge_base.fact_variables; v != nullptr; v = v->next) {
    if (v->retract_block == -1)
      report_named(LEVEL_WARNING, "Fact bound to <", v->name, 40, ">, but not retracted.");
  }
  for (var* v = knowledge_base.value_variables; v != nullptr; v = v->next) {
    // A count of 1 is the binding alone, so a variable bound in one pattern and used once
    // elsewhere reaches 2 and stays quiet.
    if (v->occurrences <= 1)
      report_named(LEVEL_WARNING, "Variable <", v->name, 40, "> bound, but not used.");
  }
  // The not-variables are left alone here; reset_rule_variables empties them when the next
  // construct starts.
  release_variable_list(knowledge_base.fact_variables);
  knowledge_base.fact_variables = nullptr;
  release_variable_list(knowledge_base.value_variables);
  knowledge_base.value_variables = nullptr;
  fact_index().clear();
  value_index().clear();
}
