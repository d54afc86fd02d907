#include "reader/fields.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "driver/output.h"
#include "nolt.h"
#include "reader/actions.h"
#include "reader/defrule.h"
#include "reader/scanner.h"
#include "reader/variables.h"
#include "store/builtin.h"
#include "store/name_memo.h"
#include "store/position_index.h"
#include "store/symbol.h"
#include "verify/defexternal.h"
#include "verify/defrelation.h"
#include "verify/field_checks.h"

namespace {

// External calls reached through nested expressions recurse through the
// call reader; beyond this many open expressions a call is read as a plain
// nested level instead, so no input nesting can exhaust the stack.
constexpr int32_t kMaxCallNesting = 200;
int32_t open_expressions = 0;

struct ExpressionGuard {
  ExpressionGuard() { ++open_expressions; }
  ~ExpressionGuard() { --open_expressions; }
};

int verifying() { return settings.verify_with_defrelations != 0; }

bool is_external_name(int kind) {
  return kind == TK_WORD && !is_builtin(current_token.text);
}

// Whether a call met now is recorded: not in a repeated scan of a pattern
// (it was recorded in the first), not outside a rule (a deffacts has no rule
// to hold the reference) and not past the nesting bound.
bool may_record_call(const TokenSource& source) {
  return !source.repeat && current_rule != nullptr &&
         open_expressions < kMaxCallNesting;
}

void record_call(TokenSource& source, int side) {
  current_rule->ext_call_count += 1;
  const char* name = current_token_symbol()->text;
  record_external_call(name, source, side);
}

// Reads through the ")" of the group open at depth 1, or to the end.
void skip_source_group(TokenSource& source) {
  int32_t depth = 1;
  while (depth > 0) {
    int kind = source_next_token(source);
    if (kind == TK_END_OF_FILE) return;
    if (kind == TK_LPAREN) depth += 1;
    if (kind == TK_RPAREN) depth -= 1;
  }
}

// The fld records of long field_values lists, by position. Only
// find_or_add_fld pushes on a relation's field_values.
PositionIndex<rel, fld> field_value_index(16);

fld* push_fld(rel* relation, int32_t position) {
  fld* f = alloc_fld();
  f->position = position;
  f->next = relation->field_values;
  relation->field_values = f;
  return f;
}

// The fld records of the relation that recorded a value last, by small
// position, filled as they are asked for. Valid while that relation keeps
// the list head it had: a position is in the list at most once and records
// leave it only with the whole relation, so a record found stays the
// answer (the definition file's sort reorders the list, changing its head
// or keeping every record).
struct RecentValues {
  static constexpr int32_t kSlots = 32;
  const rel* owner = nullptr;
  const fld* head = nullptr;
  uint32_t known = 0;  // bit p: slot[p] holds the record of position p
  fld* slot[kSlots] = {};
};
RecentValues recent_values;

// find_or_add_fld past the remembered records.
[[gnu::noinline]] fld* find_add_and_keep(rel* relation, int32_t position) {
  bool small = position >= 0 && position < RecentValues::kSlots;
  RecentValues& recent = recent_values;
  if (small && (recent.owner != relation || recent.head != relation->field_values)) {
    recent.owner = relation;
    recent.head = relation->field_values;
    recent.known = 0;
  }
  fld* found = field_value_index.find(relation, relation->field_values, position);
  if (found == nullptr) {
    found = push_fld(relation, position);
    field_value_index.note_front(relation, found);
    // A record pushed in front of the remembered head leaves the rest valid.
    if (recent.owner == relation && recent.head == found->next)
      recent.head = found;
  }
  if (small && recent.owner == relation &&
      recent.head == relation->field_values) {
    recent.slot[position] = found;
    recent.known |= uint32_t{1} << position;
  }
  return found;
}

fld* find_or_add_fld(rel* relation, int32_t position) {
  const RecentValues& recent = recent_values;
  if (position >= 0 && position < RecentValues::kSlots &&
      recent.owner == relation && recent.head == relation->field_values &&
      (recent.known & (uint32_t{1} << position)) != 0)
    return recent.slot[position];
  return find_add_and_keep(relation, position);
}

// Counts of the template slot variables by name, built on first need (most
// scans never ask, and pay nothing for the map).
class SlotCounts {
 public:
  explicit SlotCounts(field* list) : list_(list) {}
  int32_t count(const char* name) {
    if (counts_ == nullptr) {
      counts_ = std::make_unique<std::unordered_map<std::string_view, int32_t>>();
      for (field* f = list_; f != nullptr; f = f->next)
        if (f->text != nullptr) counts_->emplace(std::string_view(f->text), f->kind);
    }
    auto it = counts_->find(std::string_view(name));
    return it == counts_->end() ? 0 : it->second;
  }

 private:
  field* list_;
  std::unique_ptr<std::unordered_map<std::string_view, int32_t>> counts_;
};

// The state of one scan_fields call.
struct FieldScan {
  rel* relation;
  TokenSource& source;
  int mode;
  int32_t not_ordinal;
  int template_flag;
  SlotCounts slot_counts;
  int32_t position = 1;
  bool multi = false;
  bool after_eq = false;
  bool after_tilde = false;
};

void note_multi_element(FieldScan& s) {
  if (s.mode == kPatternMode && s.multi)
    report_message(LEVEL_WARNING,
                   "Multiple $? variables used in a single pattern.");
  s.multi = true;
}

void wildcard_in_fact(const FieldScan& s) {
  if (s.mode == kFactMode)
    report_message(LEVEL_ERROR, "Wildcard used in an inappropriate place.");
}

void field_variable(FieldScan& s, int kind, int32_t position) {
  if (!s.source.repeat) {
    if (s.mode == kPatternMode) {
      bool negated = s.after_tilde;
      if (negated && s.template_flag)
        negated = s.slot_counts.count(current_token.text) <= 1;
      note_pattern_variable(s.relation, nullptr, kind, position, 1,
                            s.not_ordinal, kRelationField, negated ? 1 : 0);
    } else {
      note_action_variable(kind, position, s.not_ordinal, kRelationField,
                           nullptr, s.relation);
    }
  }
  s.after_eq = false;
  s.after_tilde = false;
}

// A "(" after "=" or ":": one computed field. Returns false at the end of
// input.
bool computed_field(FieldScan& s) {
  s.position += 1;
  s.after_eq = false;
  int kind = source_next_token(s.source);
  if (kind == TK_END_OF_FILE) return false;
  if (kind == TK_RPAREN) return true;  // "=()": the group closes itself
  if (is_external_name(kind)) {
    if (verifying() && s.relation != nullptr)
      check_return_type(s.relation->name, current_token.text, s.position);
    if (may_record_call(s.source))
      record_call(s.source, s.mode == kFactMode ? kRhsSide : kLhsSide);
    else if (s.source.repeat)
      skip_source_group(s.source);
    else
      scan_expression(s.source, kActionMode, s.not_ordinal, 0);
    return true;
  }
  scan_expression(s.source, kActionMode, s.not_ordinal, 0,
                  kind == TK_LPAREN ? 1 : 0);
  return true;
}

// The "(" of a field that is not computed: the scan gives up. From the
// stream, the nested group and the rest of the fact are passed over, so
// the fact's own ")" does not end the construct around it.
void punt(FieldScan& s) {
  report_message(LEVEL_ERROR,
                 "Unexpected Left Parentheses! Punting from rule.");
  if (!s.source.buffered) {
    skip_to_closing_paren();
    skip_to_closing_paren();
  }
}

// "=" or ":", which make the "(" after them a computed field.
bool is_computed_field_mark(const char* text) {
  return (text[0] == '=' || text[0] == ':') && text[1] == '\0';
}

int32_t field_count(const FieldScan& s) {
  return s.multi ? -s.position : s.position;
}

NameMemo<rel> found_relations;

}  // namespace

rel* find_relation(const char* name) {
  return found_relations.find(knowledge_base.relation_tree, name);
}

void reset_fields_reader() {
  field_value_index.clear();
  recent_values = RecentValues();
  found_relations.clear();
}

TokenSource stream_source() { return TokenSource{}; }

TokenSource buffered_source(field* list, bool repeat) {
  TokenSource source;
  source.buffered = true;
  source.cursor = list;
  source.repeat = repeat;
  return source;
}

int source_next_token(TokenSource& source) {
  if (!source.buffered) return next_token(run.current_input);
  field* entry = source.cursor;
  if (entry == nullptr) {
    current_token.kind = TK_END_OF_FILE;
    current_token.text = "stop";
    current_token.sym = nullptr;
    current_token.number = 0;
    return TK_END_OF_FILE;
  }
  source.cursor = entry->next;
  symbol* known = nullptr;
  if (source.known_symbols > 0) {
    known = *source.symbols++;
    --source.known_symbols;
  }
  int kind = entry->kind;
  current_token.kind = static_cast<int16_t>(kind);
  current_token.text = entry->text != nullptr ? entry->text : "unknown";
  bool interned = kind == TK_WORD || kind == TK_STRING || kind == TK_NUMBER ||
                  kind == TK_SINGLE_VAR || kind == TK_MULTI_VAR;
  if (!interned)
    current_token.sym = nullptr;
  else if (known != nullptr && entry->text == known->text)
    current_token.sym = known;
  else
    current_token.sym = add_symbol(current_token.text);
  current_token.number =
      kind == TK_NUMBER
          ? static_cast<float>(number_text_value(current_token.text))
          : 0;
  return kind;
}

int32_t scan_fields(rel* relation, TokenSource& source, int mode,
                    int32_t not_ordinal, field* slot_variables,
                    int template_flag) {
  FieldScan s{relation, source, mode, not_ordinal, template_flag,
              SlotCounts(slot_variables)};
  for (;;) {
    int kind = source_next_token(source);
    switch (kind) {
      case TK_RPAREN:
      case TK_END_OF_FILE:
        return field_count(s);
      case TK_TILDE:
        s.after_tilde = true;
        s.after_eq = false;
        break;
      case TK_AMP:
      case TK_BAR:
        s.position -= 1;
        s.after_eq = false;
        break;
      case TK_WILDCARD:
        s.position += 1;
        s.after_eq = false;
        wildcard_in_fact(s);
        break;
      case TK_MULTI_WILDCARD:
        s.position += 1;
        note_multi_element(s);
        s.after_eq = false;
        wildcard_in_fact(s);
        break;
      case TK_SINGLE_VAR:
        s.position += 1;
        field_variable(s, kind, s.position);
        break;
      case TK_MULTI_VAR:
        s.position += 1;
        note_multi_element(s);
        field_variable(s, kind, 0);
        break;
      case TK_WORD:
        if (is_computed_field_mark(current_token.text)) {
          s.after_eq = true;
          break;
        }
        [[fallthrough]];
      case TK_STRING:
      case TK_NUMBER:
        s.position += 1;
        record_field_value(kind, current_token.text, s.position, relation);
        s.after_tilde = false;
        break;
      case TK_LPAREN:
        if (!s.after_eq) {
          punt(s);
          return 0;
        }
        if (!computed_field(s)) return field_count(s);
        break;
      default:
        report_message(LEVEL_ERROR, "Unknown symbol found!");
        break;
    }
  }
}

void scan_expression(TokenSource& source, int mode, int32_t not_ordinal,
                     int check_all, int examine_current) {
  ExpressionGuard guard;
  int32_t depth = 1;
  bool all_vars = check_all != 0;
  bool in_hand = examine_current != 0;
  while (depth > 0) {
    int kind = in_hand ? current_token.kind : source_next_token(source);
    in_hand = false;
    switch (kind) {
      case TK_END_OF_FILE:
        depth = 0;
        break;
      case TK_LPAREN:
        // The token after "(" names the function: an external one is read
        // through its ")" by the call reader; "(" opens a further level and
        // is itself followed by a name; ")" closes the level at once; any
        // other opens a level and is not examined.
        for (;;) {
          int next = source_next_token(source);
          if (next == TK_END_OF_FILE) {
            depth = 0;
          } else if (next == TK_LPAREN) {
            depth += 1;
            continue;
          } else if (next == TK_RPAREN) {
            // "()" is closed as soon as it opened.
          } else if (is_external_name(next) && may_record_call(source)) {
            record_call(source, kLhsSide);
          } else {
            depth += 1;
          }
          break;
        }
        break;
      case TK_RPAREN:
        depth -= 1;
        break;
      case TK_SINGLE_VAR:
      case TK_MULTI_VAR:
        if (source.repeat) break;
        if (mode == kActionMode)
          note_action_variable(kind, 0, not_ordinal, kNoField, nullptr,
                               nullptr);
        else
          note_pattern_variable(nullptr, nullptr, kind, 0, 1, not_ordinal,
                                kNoField, 0);
        break;
      case TK_WILDCARD:
      case TK_MULTI_WILDCARD:
        if (mode == kActionMode)
          report_message(LEVEL_ERROR,
                         "Wildcard used in an inappropriate place.");
        break;
      default:
        all_vars = false;
        break;
    }
  }
  if (all_vars)
    report_message(LEVEL_WARNING, "Pattern contains all variables!");
}

void record_field_value(int kind, const char* text, int32_t position,
                        rel* relation) {
  if (relation == nullptr || text == nullptr) return;
  fld* f = find_or_add_fld(relation, position);
  f->values = add_listed_word(f->values, text, kind, 0);
  if (verifying()) check_field_value(relation->name, kind, position, text);
}

void check_return_type(const char* relation, const char* function,
                       int32_t position) {
  def_rel* d = find_relation_definition(relation);
  const def_ex* e = find_def_ex(knowledge_base.external_definitions, function);
  if (d == nullptr || e == nullptr) return;
  // Indexed for long field lists, so many computed fields stay linear.
  const def_fld* f = find_field_of(d, position);
  if (f == nullptr) return;
  bool conflict = (e->returns_word && !f->word_ok) ||
                  (e->returns_string && !f->string_ok) ||
                  (e->returns_number && !f->number_ok);
  if (!conflict) return;
  report_message(LEVEL_ERROR,
                 "Incompatible type definition. Return type of external "
                 "function.\n");
  print_wrapped(format_text("        <%.40s> is not allowed in position %d of "
                            "relation <%s>.",
                            function, position, relation),
                8);
}
