#include "report/definition_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/output.h"
#include "driver/same_file.h"
#include "reader/deftemplate.h"
#include "reader/scanner.h"
#include "report/file_writer.h"
#include "verify/defrelation.h"

namespace {

// Names and values are normally set; an unset one is written as "(null)"
// rather than reaching a %s conversion as a null pointer.
const char* text_of(const char* text) { return text != nullptr ? text : "(null)"; }

// A literal followed by a whole number and, when given, a closing text.
void put_count(FileWriter& out, const char* head, int64_t number, const char* tail = "") {
  out.put_text(head);
  out.put_number(number);
  out.put_text(tail);
}

// " value": the values of a list are written whole, so that the file reads
// back with the very names and values that were used.
void put_value(FileWriter& out, const char* value) {
  out.put_char(' ');
  out.put_text(text_of(value));
}

bool reads_back(const std::string& text, float value) {
  return std::strtof(text.c_str(), nullptr) == value;
}

// A number with the given decimals when that text reads back as the same
// 32-bit float; otherwise the shortest text that does, and for an infinity
// a number beyond the float range, which reads back as that infinity.
std::string number_text(float value, int decimals) {
  if (std::isinf(value)) return value > 0 ? "1e39" : "-1e39";
  // Whole numbers below 2^24 are exact floats and read back from their
  // digits and zero decimals, which is what the format below gives them.
  if (value == std::trunc(value) && std::fabs(value) < 16777216.0f &&
      !(value == 0 && std::signbit(value)) && decimals > 0 && decimals <= 9) {
    char digits[16];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, static_cast<int32_t>(value));
    std::string text(digits, end);
    text.push_back('.');
    text.append(static_cast<size_t>(decimals), '0');
    return text;
  }
  double number = static_cast<double>(value);
  std::string text = format_text("%3.*f", decimals, number);
  if (std::isnan(value) || reads_back(text, value)) return text;
  for (int digits = 1; digits < 9; ++digits) {
    std::string shorter = format_text("%.*g", digits, number);
    if (reads_back(shorter, value)) return shorter;
  }
  return format_text("%.9g", number);
}

bool any_reference(const rel* relation) {
  return relation->lhs_refs != nullptr || relation->assert_refs != nullptr ||
         relation->fact_refs != nullptr;
}

// ---- Field bodies ----------------------------------------------------------

// "\n      (range MIN MAX)" with ?VARIABLE for a bound not in force.
void write_range(FileWriter& out, const def_fld* field) {
  out.put("\n      (range");
  if (field->min_set)
    put_value(out, number_text(field->range_min, 2).c_str());
  else
    out.put(" ?VARIABLE");
  if (field->max_set)
    put_value(out, number_text(field->range_max, 2).c_str());
  else
    out.put(" ?VARIABLE");
  out.put(")");
}

int64_t word_count(const wl* list) {
  int64_t n = 0;
  for (; list != nullptr; list = list->next) ++n;
  return n;
}

int64_t number_count(const nl* list) {
  int64_t n = 0;
  for (; list != nullptr; list = list->next) ++n;
  return n;
}

bool too_many(int64_t count) { return count > settings.max_field_values; }

// An allowed-words or allowed-strings clause of a definition body.
void write_defined_words(FileWriter& out, const char* opener, const wl* list) {
  out.put_text(opener);
  if (list == nullptr || too_many(word_count(list))) {
    out.put(" ?VARIABLE");
  } else {
    for (const wl* entry = list; entry != nullptr; entry = entry->next)
      put_value(out, entry->value);
  }
  out.put(")");
}

void write_defined_numbers(FileWriter& out, const def_fld* field) {
  if (field->min_set || field->max_set) {
    write_range(out, field);
    return;
  }
  out.put("\n      (allowed-numbers");
  const nl* list = field->allowed_numbers;
  if (list == nullptr) {
    out.put(" ?VARIABLE)");
    out.put("\n      (range ?VARIABLE ?VARIABLE)");
  } else if (too_many(number_count(list))) {
    out.put(" ?VARIABLE)");
  } else {
    for (const nl* entry = list; entry != nullptr; entry = entry->next)
      put_value(out, number_text(entry->value, 2).c_str());
    out.put(")");
  }
}

// ---- Usage bodies ----------------------------------------------------------

struct KindCounts {
  int64_t words = 0;
  int64_t strings = 0;
  int64_t numbers = 0;
};

// Counts the values by kind; a value of any other kind is an ERROR and is
// not counted.
KindCounts count_kinds(const wl* values) {
  KindCounts counts;
  for (const wl* v = values; v != nullptr; v = v->next) {
    if (v->kind == TK_WORD) {
      ++counts.words;
    } else if (v->kind == TK_STRING) {
      ++counts.strings;
    } else if (v->kind == TK_NUMBER) {
      ++counts.numbers;
    } else {
      report_message(LEVEL_ERROR, "Unknown type in word list");
      if (settings.memory_trace)
        emit_text(format_text("\nType is: %d, word is: %.40s", v->kind, text_of(v->value)));
    }
  }
  return counts;
}

// The values of one kind as an allowed list: form A opens "(allowed-words",
// form B "(allowed-words " (so two blanks precede the first value). A list
// longer than -m allows is ?VARIABLE, for numbers with an open range.
void write_used_list(FileWriter& out, const wl* values, int kind, int64_t count, bool form_b) {
  const char* name = kind == TK_WORD ? "words" : kind == TK_STRING ? "strings" : "numbers";
  if (too_many(count)) {
    out.put_text(format_text("\n      (allowed-%s ?VARIABLE)", name));
    if (kind == TK_NUMBER) out.put("\n      (range ?VARIABLE ?VARIABLE)");
    return;
  }
  out.put_text(format_text("\n      (allowed-%s%s", name, form_b ? " " : ""));
  for (const wl* v = values; v != nullptr; v = v->next)
    if (v->kind == kind) put_value(out, v->value);
  out.put(")");
}

// ---- Template slots --------------------------------------------------------

bool is_single_field(const def_slot* slot) {
  return slot->min_elements == 1 && slot->max_elements == 1;
}

bool covers(const def_slot* slot, int64_t position) {
  int64_t first = slot->position;
  return first <= position && position < first + slot->max_elements;
}

// The slots of a template in ascending position order, with the lookup of
// the slot covering a position.
class SlotOrder {
 public:
  explicit SlotOrder(const def_tmp* tmpl) {
    for (const def_slot* s = tmpl->slots; s != nullptr; s = s->next) slots_.push_back(s);
    std::stable_sort(slots_.begin(), slots_.end(), [](const def_slot* a, const def_slot* b) {
      return a->position < b->position;
    });
  }
  size_t size() const { return slots_.size(); }
  const def_slot* at(size_t index) const { return slots_[index]; }

  // The index of the slot covering position, or size() when none does.
  // Slot ranges do not overlap, so only the last slot starting at or before
  // the position can cover it.
  size_t covering(int64_t position) const {
    auto after = std::upper_bound(slots_.begin(), slots_.end(), position,
                                  [](int64_t p, const def_slot* s) { return p < s->position; });
    if (after == slots_.begin()) return slots_.size();
    size_t index = static_cast<size_t>(after - slots_.begin()) - 1;
    return covers(slots_[index], position) ? index : slots_.size();
  }

 private:
  std::vector<const def_slot*> slots_;
};

// What one slot block says of types and values: flags of the types the
// slot's definition allows and the texts of its allowed values, each value
// preceded by a blank.
struct SlotBody {
  bool word = false;
  bool string = false;
  bool number = false;
  std::string words;
  std::string strings;
  std::string numbers;
};

SlotBody collect_slot(const def_slot* slot, def_rel* definition) {
  SlotBody body;
  const def_fld* field = definition != nullptr ? find_field_of(definition, slot->position)
                                               : nullptr;
  if (field == nullptr) return body;
  body.word = field->word_ok != 0;
  body.string = field->string_ok != 0;
  body.number = field->number_ok != 0;
  for (const wl* w = field->allowed_words; w != nullptr; w = w->next)
    body.words.append(" ").append(text_of(w->value));
  for (const wl* s = field->allowed_strings; s != nullptr; s = s->next)
    body.strings.append(" ").append(text_of(s->value));
  for (const nl* n = field->allowed_numbers; n != nullptr; n = n->next)
    body.numbers.append(" ").append(number_text(n->value, 6));
  return body;
}

// One slot block: header, type, allowed values, default, ")". A slot of
// which no type is known says ?VARIABLE rather than an empty type list,
// which would read back as allowing no value.
void write_slot(FileWriter& out, const def_slot* slot, def_rel* definition) {
  out.put_text(is_single_field(slot) ? "\n   (field" : "\n   (multi-field");
  put_value(out, slot->name);
  SlotBody body = collect_slot(slot, definition);
  out.put("\n      (type");
  if (body.word) out.put(" WORD");
  if (body.string) out.put(" STRING");
  if (body.number) out.put(" NUMBER");
  if (!body.word && !body.string && !body.number) out.put(" ?VARIABLE");
  out.put(")");
  if (!body.words.empty()) out.put_text("\n      (allowed-words" + body.words + ")");
  if (!body.numbers.empty()) out.put_text("\n      (allowed-numbers" + body.numbers + ")");
  if (!body.strings.empty()) out.put_text("\n      (allowed-strings" + body.strings + ")");
  if (slot->defaults == nullptr) {
    out.put("\n      (default ?NONE)");
  } else {
    out.put("\n      (default");
    for (const token_node* n = slot->defaults; n != nullptr; n = n->next)
      put_value(out, n->token != nullptr ? n->token->text : nullptr);
    out.put(")");
  }
  out.put(")");
}

// ---- Relations -------------------------------------------------------------

void write_notice(FileWriter& out, const char* name) {
  out.put("\n\n;; ---------------------------------------------------");
  out.put("\n;; NOTICE FOR RELATION: ");
  out.put_text(text_of(name));
  out.put("\n;; Due to the use of wildcards the information in the");
  out.put("\n;; defrelation structure is not guaranteed accurate.");
  out.put("\n;; ---------------------------------------------------");
}

// The head of a defrelation. A relation no pattern, fact or assertion
// counted has no known field counts: they are left open (?VARIABLE) rather
// than written as the impossible bounds 1000 and 0.
void write_relation_head(FileWriter& out, const rel* relation, bool counted, int64_t minimum,
                         int64_t maximum) {
  if (counted && minimum != maximum) write_notice(out, relation->name);
  out.put("\n\n(defrelation ");
  out.put_text(text_of(relation->name));
  if (!counted) {
    out.put("\n   (min-number-of-fields ?VARIABLE)");
    out.put("\n   (max-number-of-fields ?VARIABLE)");
    return;
  }
  put_count(out, "\n   (min-number-of-fields ", minimum, ")");
  put_count(out, "\n   (max-number-of-fields ", maximum, ")");
}

void write_field_head(FileWriter& out, int64_t position) {
  put_count(out, "\n   (field ", position);
}

// A field block for a position without literal values: the outline of its
// definition, or the open body.
void write_unused_field(FileWriter& out, int64_t position, def_rel* definition) {
  write_field_head(out, position);
  const def_fld* field = definition != nullptr && position <= INT32_MAX
                             ? find_field_of(definition, static_cast<int32_t>(position))
                             : nullptr;
  if (field != nullptr)
    write_field_outline(out, field);
  else
    write_open_body(out);
  out.put(")");
}

// A field block for a position with literal values: from the definition
// when the relation has field definitions (nothing when none is for this
// position), else from the literals.
void write_used_field(FileWriter& out, const fld* record, def_rel* definition) {
  write_field_head(out, record->position);
  if (definition != nullptr && definition->fields != nullptr) {
    const def_fld* field = find_field_of(definition, record->position);
    if (field != nullptr) write_field_from_definition(out, field);
  } else {
    write_field_from_usage(out, record->values);
  }
  out.put(")");
}

void write_relation_fields(FileWriter& out, const rel* relation, def_rel* definition,
                           int64_t maximum) {
  int64_t p = 2;
  for (const fld* f = relation->field_values; f != nullptr; f = f->next) {
    // Field 1 is the relation name; a position already written (a second
    // record of one position) is not written again.
    if (f->position < p) continue;
    for (; p < f->position; ++p) write_unused_field(out, p, nullptr);
    write_used_field(out, f, definition);
    p = static_cast<int64_t>(f->position) + 1;
  }
  for (; p <= maximum; ++p) write_unused_field(out, p, definition);
}

void write_template(FileWriter& out, const rel* relation, const def_tmp* tmpl,
                    def_rel* definition) {
  out.put("\n\n(deftemplate ");
  out.put_text(text_of(relation->name));
  examine_multi_field_values(out, relation->field_values, tmpl, definition);
}

void trace_reference(const char* kind, int64_t minimum, int64_t maximum) {
  emit_text(format_text("\nInside %s, min: %5lld, max: %5lld, obj: ", kind,
                        static_cast<long long>(minimum), static_cast<long long>(maximum)));
}

// The extent starts as minimum 1000 and maximum 0, which no reference can
// leave behind; the first reference sets both, so that uses of more than
// 1000 fields give their own minimum rather than 1000.
void widen(int32_t count, int64_t* minimum, int64_t* maximum) {
  int64_t c = std::llabs(static_cast<long long>(count));
  if (*minimum == 1000 && *maximum == 0) {
    *minimum = *maximum = c;
    return;
  }
  if (c < *minimum) *minimum = c;
  if (c > *maximum) *maximum = c;
}

// The definition named as the relation, from a cursor over the definitions
// that the walk over the relations in name order moves along: it passes the
// definitions named below the relation, and the next one is the relation's
// when their names are equal.
def_rel* definition_along(NameTree<def_rel>::Cursor& definitions, const rel* relation) {
  if (relation->name == nullptr) return nullptr;
  for (def_rel* d = definitions.get(); d != nullptr; d = definitions.get()) {
    int order = d->name == relation->name ? 0 : std::strcmp(d->name, relation->name);
    if (order == 0) return d;
    if (order > 0) return nullptr;
    definitions.advance();
  }
  return nullptr;
}

}  // namespace

bool is_run_input(const char* file_name, const FileTable& files, int file_count,
                  const char* trace_file) {
  int count = std::clamp(file_count, 0, kMaxFiles);
  for (int i = 0; i < count; ++i)
    if (same_file(file_name, files.names[i])) return true;
  return trace_file != nullptr && same_file(file_name, trace_file);
}

void write_definition_file(const NameTree<rel>& relations, const char* file_name,
                           const FileTable& files, int file_count, const char* trace_file) {
  const char* name = file_name != nullptr ? file_name : "";
  if (is_run_input(name, files, file_count, trace_file)) {
    report_message(LEVEL_ERROR,
                   format_text("Definition file %.40s is an input of this run; it is not written",
                               name));
    return;
  }
  FILE* out = std::fopen(name, "w");
  if (out == nullptr) {
    report_message(LEVEL_ERROR, format_text("Unable to open file %.20s", name));
    return;
  }
  FileWriter::unbuffer(out);
  {
    FileWriter writer(out);
    // The definitions are walked beside the relations, both in name order,
    // which finds each relation's definition without a lookup.
    NameTree<def_rel>::Cursor definitions(knowledge_base.relation_definitions);
    relations.in_order([&writer, &definitions](rel* relation) {
      write_relation_definition(writer, relation, definition_along(definitions, relation));
    });
    writer.put("\n");
  }
  std::fclose(out);
}

void write_relation_definition(FileWriter& out, rel* relation) {
  write_relation_definition(
      out, relation,
      relation->name != nullptr ? find_def_rel(knowledge_base.relation_definitions, relation->name)
                                : nullptr);
}

void write_relation_definition(FileWriter& out, rel* relation, def_rel* definition) {
  if (settings.verbose)
    emit_text(format_text("\nCreating defrelation for %.40s", text_of(relation->name)));
  const def_tmp* tmpl = relation->name != nullptr ? find_template(relation->name) : nullptr;
  relation->field_values = sort_by_position(relation->field_values);
  if (tmpl != nullptr) {
    write_template(out, relation, tmpl, definition);
  } else {
    int64_t minimum = 1000, maximum = 0;
    count_extent(relation->lhs_refs, &minimum, &maximum);
    count_extent(relation->assert_refs, &minimum, &maximum);
    count_extent(relation->fact_refs, &minimum, &maximum);
    bool counted = any_reference(relation);
    write_relation_head(out, relation, counted, minimum, maximum);
    write_relation_fields(out, relation, definition, maximum);
  }
  out.put("\n   )");
}

void write_open_body(FileWriter& out) {
  out.put("\n      (type ?VARIABLE)");
  out.put("\n      (allowed-words ?VARIABLE)");
  out.put("\n      (allowed-strings ?VARIABLE)");
  out.put("\n      (allowed-numbers ?VARIABLE)");
  out.put("\n      (range ?VARIABLE ?VARIABLE)");
}

void write_field_from_definition(FileWriter& out, const def_fld* field) {
  out.put("\n      (type");
  if (field->number_ok) out.put(" NUMBER");
  if (field->word_ok) out.put(" WORD");
  if (field->string_ok) out.put(" STRING");
  out.put(")");
  if (field->string_ok) write_defined_words(out, "\n      (allowed-strings", field->allowed_strings);
  if (field->word_ok) write_defined_words(out, "\n      (allowed-words", field->allowed_words);
  if (field->number_ok) write_defined_numbers(out, field);
}

void write_field_outline(FileWriter& out, const def_fld* field) {
  out.put("\n      (type");
  if (field->word_ok) out.put(" WORD");
  if (field->string_ok) out.put(" STRING");
  if (field->number_ok) out.put(" NUMBER");
  out.put(")");
  if (field->word_ok) out.put("\n      (allowed-words ?VARIABLE)");
  if (field->string_ok) out.put("\n      (allowed-strings ?VARIABLE)");
  if (!field->number_ok) return;
  if (field->min_set || field->max_set) {
    write_range(out, field);
  } else {
    out.put("\n      (allowed-numbers ?VARIABLE)");
    out.put("\n      (range ?VARIABLE ?VARIABLE)");
  }
}

void write_field_from_usage(FileWriter& out, const wl* values) {
  KindCounts n = count_kinds(values);
  bool w = n.words > 0, s = n.strings > 0, num = n.numbers > 0;
  if (!w && !s && !num) {
    // Only values of unknown kinds: nothing is known of the field.
    write_open_body(out);
    return;
  }
  int code = w && s && num ? 1 : w && s ? 2 : s && num ? 3 : w && num ? 4 : w ? 21 : s ? 24 : 23;
  if (settings.memory_trace)
    emit_text(format_text("\nType of list is %d and length is %lld", code,
                          static_cast<long long>(n.words + n.strings + n.numbers)));
  switch (code) {
    case 21:
      out.put("\n      (type WORD)");
      write_used_list(out, values, TK_WORD, n.words, false);
      break;
    case 24:
      out.put("\n      (type STRING)");
      write_used_list(out, values, TK_STRING, n.strings, false);
      break;
    case 23:
      out.put("\n      (type NUMBER)");
      write_used_list(out, values, TK_NUMBER, n.numbers, false);
      break;
    case 2:
      out.put("\n      (type WORD STRING)");
      write_used_list(out, values, TK_STRING, n.strings, true);
      write_used_list(out, values, TK_WORD, n.words, true);
      break;
    case 3:
      out.put("\n      (type NUMBER STRING)");
      write_used_list(out, values, TK_STRING, n.strings, true);
      write_used_list(out, values, TK_NUMBER, n.numbers, true);
      break;
    case 4:
      out.put("\n      (type WORD NUMBER)");
      write_used_list(out, values, TK_WORD, n.words, true);
      write_used_list(out, values, TK_NUMBER, n.numbers, true);
      break;
    default:
      out.put("\n      (type ?VARIABLE)");
      write_used_list(out, values, TK_WORD, n.words, true);
      write_used_list(out, values, TK_STRING, n.strings, true);
      write_used_list(out, values, TK_NUMBER, n.numbers, true);
      break;
  }
}

void examine_multi_field_values(FileWriter& out, const fld* records, const def_tmp* tmpl,
                                def_rel* definition) {
  SlotOrder slots(tmpl);
  // The slots before the first one that holds a literal value are written
  // from their definitions too (all of them when none holds one), so the
  // template reads back with its leading slots in place.
  size_t first = slots.size();
  for (const fld* r = records; r != nullptr && first == slots.size(); r = r->next)
    first = slots.covering(r->position);
  for (size_t i = 0; i < first; ++i) write_slot(out, slots.at(i), definition);
  // Then each slot covering a record, once: the values at the later
  // positions of a multi-field slot belong to its one block, and a record
  // no slot covers is passed over.
  size_t written = first;  // slots below this index are done
  for (const fld* r = records; r != nullptr; r = r->next) {
    size_t index = slots.covering(r->position);
    if (index == slots.size() || index < written) continue;
    write_slot(out, slots.at(index), definition);
    written = index + 1;
  }
}

void count_extent(const rr* refs, int64_t* minimum, int64_t* maximum) {
  for (const rr* ref = refs; ref != nullptr; ref = ref->next) {
    if (settings.memory_trace) {
      trace_reference("rr", *minimum, *maximum);
      emit_text(text_of(ref->rule != nullptr ? ref->rule->name : nullptr));
      emit_text(format_text(" (%5d)", ref->count));
    }
    widen(ref->count, minimum, maximum);
  }
}

void count_extent(const fbr* refs, int64_t* minimum, int64_t* maximum) {
  for (const fbr* ref = refs; ref != nullptr; ref = ref->next) {
    if (settings.memory_trace)
      emit_text(format_text("\nInside fbr, min: %5lld, max: %5lld, obj: %5d",
                            static_cast<long long>(*minimum), static_cast<long long>(*maximum),
                            ref->count));
    widen(ref->count, minimum, maximum);
  }
}
