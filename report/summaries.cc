#include "report/summaries.h"

#include <cstring>
#include <string_view>

#include "driver/output.h"
#include "nolt.h"
#include "reader/deftemplate.h"

namespace {

// Record texts are normally set; an unset one prints as "(null)" rather
// than reaching a %s conversion as a null pointer.
const char* text_of(const char* text) { return text != nullptr ? text : "(null)"; }

const char* rule_name(const rr* ref) {
  return text_of(ref->rule != nullptr ? ref->rule->name : nullptr);
}

// Bounds on the text written in place in one go: a name is cut to 40
// bytes and a number takes at most 20, so 128 bytes hold any one line and
// 512 any of the blocks (the longest, a rule's, takes under 400).
constexpr size_t kShortLine = 128;
constexpr size_t kBlock = 512;

// The two forms of a reference line: a negative count marks a pattern or
// fact holding a multi-field element and is shown by its magnitude, taken
// in 64 bits so that no count overflows it. Rule references are indented
// by three blanks, fact block references not at all.
template <bool kIndented, typename Writer>
void put_count_line(Writer& line, const char* name, int32_t count) {
  long long fields = count;
  line.text(kIndented ? "\n   " : "\n").prefix(name, 40).text("  (");
  if (fields >= 0)
    line.number(fields).text(" fields)");
  else
    line.number(-fields).text(" fields, with $?)");
}

// The heading and the first reference go out together; the others one
// line at a time.
void print_rule_refs(std::string_view heading, const rr* refs) {
  if (refs == nullptr) return;
  emit_pieces(kBlock, [heading, refs](auto& line) {
    line.text(heading);
    line.end_piece();
    put_count_line<true>(line, rule_name(refs), refs->count);
  });
  for (const rr* ref = refs->next; ref != nullptr; ref = ref->next)
    emit_pieces(kShortLine, [ref](auto& line) {
      put_count_line<true>(line, rule_name(ref), ref->count);
    });
}

const char* block_name(const fbr* ref) {
  return text_of(ref->fact_block != nullptr ? ref->fact_block->name : nullptr);
}

void print_fact_refs(const fbr* refs) {
  if (refs == nullptr) return;
  emit_pieces(kBlock, [refs](auto& line) {
    line.text("\n\nAppears in the following deffacts:");
    line.end_piece();
    put_count_line<false>(line, block_name(refs), refs->count);
  });
  for (const fbr* ref = refs->next; ref != nullptr; ref = ref->next)
    emit_pieces(kShortLine, [ref](auto& line) {
      put_count_line<false>(line, block_name(ref), ref->count);
    });
}

void print_retract_refs(const rr* refs) {
  if (refs == nullptr) return;
  emit_text("\n\nRetracted by the following rules:");
  for (const rr* ref = refs; ref != nullptr; ref = ref->next) {
    const char* name = rule_name(ref);
    emit_pieces(kShortLine, [name](auto& line) { line.text("\n   ").prefix(name, 40); });
  }
}

bool is_single_field(const def_slot* slot) {
  return slot->min_elements == 1 && slot->max_elements == 1;
}

// The heading of one field's values. For a template the slot covering the
// position names it; the multi-field slot's heading is printed only when
// the field printed before was not in that slot. A position no slot covers
// is headed by its number, as a relation's field is.
void print_field_heading(const def_tmp* tmpl, const fld* field_record,
                         const def_slot** previous_slot) {
  const def_slot* slot =
      tmpl != nullptr ? slot_at_position(tmpl, field_record->position) : nullptr;
  if (slot == nullptr) {
    long long position = field_record->position;
    emit_pieces(kShortLine, [position](auto& line) {
      line.text("\n   In field ").number(position).text(":");
    });
  } else if (is_single_field(slot)) {
    emit_text(TextLine().text("\n   In field <").prefix(text_of(slot->name), 40).text(">").view());
  } else if (slot != *previous_slot) {
    emit_text(
        TextLine().text("\n   In multi-field <").prefix(text_of(slot->name), 40).text(">").view());
  }
  *previous_slot = slot;
}

void print_field_values(const def_tmp* tmpl, const fld* fields) {
  if (fields == nullptr) return;
  emit_text("\n\nThe following literal values were used:");
  const def_slot* previous_slot = nullptr;
  for (const fld* f = fields; f != nullptr; f = f->next) {
    print_field_heading(tmpl, f, &previous_slot);
    for (const wl* value = f->values; value != nullptr; value = value->next) {
      const char* text = text_of(value->value);
      long long count = value->count;
      emit_pieces(kShortLine, [text, count](auto& line) {
        line.text("\n\t").prefix(text, 40).text(" (").number(count).text(" times)");
      });
    }
  }
}

// How far ahead each link of a relation's chain is fetched: a link two
// steps after the one it hangs from.
constexpr size_t kFetchLists = 6;
constexpr size_t kFetchRules = 4;
constexpr size_t kFetchNames = 2;

[[gnu::always_inline]] inline void fetch_relation_lists(const rel* r) {
  fetch_line(r->name);
  fetch_line(r->lhs_refs);
  fetch_line(r->assert_refs);
  fetch_line(r->fact_refs);
  fetch_line(r->retract_refs);
  fetch_line(r->field_values);
}

[[gnu::always_inline]] inline void fetch_relation_rules(const rel* r) {
  if (r->lhs_refs != nullptr) fetch_line(r->lhs_refs->rule);
  if (r->assert_refs != nullptr) fetch_line(r->assert_refs->rule);
  if (r->retract_refs != nullptr) fetch_line(r->retract_refs->rule);
  if (r->fact_refs != nullptr) fetch_line(r->fact_refs->fact_block);
  if (r->field_values != nullptr) fetch_line(r->field_values->values);
}

[[gnu::always_inline]] inline void fetch_relation_names(const rel* r) {
  if (r->lhs_refs != nullptr && r->lhs_refs->rule != nullptr) fetch_line(r->lhs_refs->rule->name);
  if (r->assert_refs != nullptr && r->assert_refs->rule != nullptr)
    fetch_line(r->assert_refs->rule->name);
  if (r->retract_refs != nullptr && r->retract_refs->rule != nullptr)
    fetch_line(r->retract_refs->rule->name);
  if (r->field_values != nullptr && r->field_values->values != nullptr)
    fetch_line(r->field_values->values->value);
}

constexpr std::string_view kDashes = "-----------------------------------------------------------";

void print_relation(const rel* relation) {
  const def_tmp* tmpl = find_template(relation->name);
  const char* name = text_of(tmpl != nullptr ? tmpl->name : relation->name);
  emit_pieces(kBlock, [tmpl, name](auto& line) {
    line.text("\n\n\n").text(kDashes).text("\n");
    line.end_piece();
    line.text(tmpl != nullptr ? "   TEMPLATE NAME: " : "   RELATION NAME: ").prefix(name, 40);
    line.end_piece();
    line.text("\n").text(kDashes);
  });
  print_fact_refs(relation->fact_refs);
  print_rule_refs("\n\nAppears on the LHS of the following rules:", relation->lhs_refs);
  print_rule_refs("\n\nAsserted by the following rules:", relation->assert_refs);
  print_retract_refs(relation->retract_refs);
  print_field_values(tmpl, relation->field_values);
  if (settings.analyze_trace == 1 && settings.verbose == 1)
    print_traced_relation(relation->name);
}

void print_call_refs(const char* heading, const rr* refs) {
  if (refs == nullptr) return;
  emit_text(heading);
  for (const rr* ref = refs; ref != nullptr; ref = ref->next) {
    TextLine line;
    line.text("\n").prefix(rule_name(ref), 40);
    if (ref->count == 1)
      line.text("  (1 argument)");
    else
      line.text("  (").number(ref->count).text(" arguments)");
    emit_text(line.view());
  }
}

constexpr std::string_view kRuleColumns =
    "\nSalience  Salience   # of      # of     # of      # of     # of"
    "\n  Set?     Value    patterns  Actions  Retracts  Asserts  Ex Funcs";
// Where the column headings split into the two pieces they were shown as.
constexpr size_t kRuleColumnsSplit = kRuleColumns.find('\n', 1);

void print_rule(const rule* r) {
  emit_pieces(kBlock, [r](auto& line) {
    line.text("\n\nINFO FOR RULE: ")
        .prefix(text_of(r->name), 40)
        .text("\nFrom file    : ")
        .prefix(text_of(r->file), 20);
    line.end_piece();
    line.text(kRuleColumns.substr(0, kRuleColumnsSplit));
    line.end_piece();
    line.text(kRuleColumns.substr(kRuleColumnsSplit));
    line.end_piece();
    line.text(r->salience_set == 1 ? "\n  Yes  " : "\n  No   ")
        .number(r->salience, 8)
        .text("  ")
        .number(r->pattern_count, 7)
        .text("  ")
        .number(r->action_count, 8)
        .text("  ")
        .number(r->retract_count, 7)
        .text("  ")
        .number(r->assert_count, 8)
        .text("  ")
        .number(r->ext_call_count, 7);
  });
}

// "%.40s " for each word entry, or "pointer is null" for an empty list.
void print_allowed_words(const char* heading, const wl* list) {
  emit_text(heading);
  if (list == nullptr) emit_text("pointer is null");
  for (const wl* entry = list; entry != nullptr; entry = entry->next)
    emit_text(TextLine().prefix(text_of(entry->value), 40).text(" ").view());
}

void print_allowed_numbers(const nl* list) {
  emit_text("\nAllowed numbers: ");
  if (list == nullptr) emit_text("pointer is null");
  for (const nl* entry = list; entry != nullptr; entry = entry->next)
    emit_text(format_text("%f ", static_cast<double>(entry->value)));
}

void print_field_definition(const def_fld* field_def) {
  emit_text(TextLine()
                .text("\n\nFor Field ")
                .number(field_def->position)
                .text(" words: ")
                .number(field_def->word_ok)
                .text(" strings: ")
                .number(field_def->string_ok)
                .text(" numbers: ")
                .number(field_def->number_ok)
                .view());
  print_allowed_words("\nAllowed strings: ", field_def->allowed_strings);
  print_allowed_words("\nAllowed words: ", field_def->allowed_words);
  print_allowed_numbers(field_def->allowed_numbers);
  emit_text(format_text("\nRANGE min set: %d min value %f max set %d max value %f",
                        field_def->min_set, static_cast<double>(field_def->range_min),
                        field_def->max_set, static_cast<double>(field_def->range_max)));
}

void print_definition(const def_rel* definition) {
  emit_text(TextLine()
                .text("\n\nINFO FOR Defrelation: ")
                .prefix(text_of(definition->name), 40)
                .text("\nFrom file    : ")
                .prefix(text_of(definition->file), 20)
                .view());
  emit_text(TextLine()
                .text("\nMax number fields: ")
                .number(definition->max_fields)
                .text("   Min number fields: ")
                .number(definition->min_fields)
                .view());
  for (const def_fld* f = definition->fields; f != nullptr; f = f->next)
    print_field_definition(f);
}

}  // namespace

void deffacts_summary(const fb* deffacts) {
  if (deffacts == nullptr) return;
  emit_text("\n\n===================== DEFFACTS SUMMARY ====================");
  emit_text("\n  Name                                      # of facts  File");
  for (const fb* block = deffacts; block != nullptr; block = block->next)
    emit_text(TextLine()
                  .text("\n  ")
                  .padded(text_of(block->name), 43)
                  .text("  ")
                  .number(block->fact_count, 6)
                  .text("   ")
                  .padded(text_of(block->file), 25)
                  .view());
  emit_text("\n\n");
}

void rule_summary(const NameTree<rule>& rules, const a_rule* traced_rules) {
  if (!rules.empty()) {
    emit_text("\n\n======================= RULE SUMMARY ======================");
    rules.in_order([](const rule* r) { print_rule(r); });
  }
  if (settings.analyze_trace == 1 && settings.verbose == 1 && traced_rules != nullptr)
    dribble_rule_summary(traced_rules);
}

void dribble_rule_summary(const a_rule* traced_rules) {
  // The banner ends its line, so the column headers start at column 1.
  emit_text("\n\n===================== Dribble file rule summary ====================\n");
  emit_text("Rule                                                    Times  Times  Times\n");
  emit_text("Names                                                   Fired  Acti   Deact\n");
  emit_text("                                                               vated  ivated\n");
  emit_text("-----                                                   -----  -----  ------\n");
  for (const a_rule* r = traced_rules; r != nullptr; r = r->next) {
    const char* name = text_of(r->name);
    emit_text(TextLine()
                  .padded(std::string_view(name, strnlen(name, 54)), 54)
                  .text("  ")
                  .number(r->fired, 5)
                  .text("  ")
                  .number(r->activated, 5)
                  .text("  ")
                  .number(r->deactivated, 5)
                  .text("\n")
                  .view());
  }
}

void relation_summary(const NameTree<rel>& relations) {
  emit_text("\n\n===============  RELATION/TEMPLATE SUMMARY  ===============");
  // A relation's lines read a chain of records: the relation, its
  // reference lists, the rules these name and the rules' names. Each
  // relation's chain is fetched a link at a time while the relations
  // before it print.
  for (NameTree<rel>::Cursor at(relations); const rel* relation = at.get(); at.advance()) {
    if (const rel* r = at.ahead(kFetchLists)) fetch_relation_lists(r);
    if (const rel* r = at.ahead(kFetchRules)) fetch_relation_rules(r);
    if (const rel* r = at.ahead(kFetchNames)) fetch_relation_names(r);
    print_relation(relation);
  }
}

void print_traced_relation(const char* name) {
  emit_text("\n\nIn the dribble file, this relation was ");
  const a_rel* traced = knowledge_base.trace_relations.find(name);
  if (traced == nullptr) {
    emit_text("never asserted or retracted");
    return;
  }
  emit_text(TextLine().text("\n   Asserted  ").number(traced->asserted, 5).text(" times").view());
  emit_text(TextLine().text("\n   Retracted ").number(traced->retracted, 5).text(" times").view());
  emit_text(TextLine()
                .text("\n   A max of  ")
                .number(traced->max_existing, 5)
                .text(" facts with this relation existed at one time")
                .view());
}

void external_summary(const NameTree<ex>& externals) {
  emit_text("\n\n================ EXTERNAL FUNCTIONS SUMMARY ===============");
  externals.in_order([](const ex* function) {
    emit_text(TextLine()
                  .text("\n\n----- FUNCTION: ")
                  .prefix(text_of(function->name), 40)
                  .text(" -----")
                  .view());
    print_call_refs("\n\nAppears on the LHS of the following rules:", function->lhs_refs);
    print_call_refs("\n\nAppears on the RHS of the following rules:", function->rhs_refs);
  });
}

void defrelation_summary(const NameTree<def_rel>& definitions) {
  if (definitions.empty()) return;
  emit_text("\n\n=================== Defrelation SUMMARY ==================");
  definitions.in_order([](const def_rel* definition) { print_definition(definition); });
}
