#include "verify/defrelation.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "driver/output.h"
#include "nolt.h"
#include "reader/scanner.h"
#include "store/name_memo.h"
#include "store/position_index.h"
#include "store/symbol.h"

namespace {

int template_mode = 0;
def_rel* current_definition = nullptr;

// Field definitions by position for relations with many fields; the
// parser keeps it current as it adds fields.
PositionIndex<def_rel, def_fld> field_index(32);

// The fields of the definition looked up last, by small position, filled as
// they are asked for (a miss is remembered too). Valid while that definition
// keeps the list head it had: fields are only ever pushed at the front, and
// a position is in a list at most once, so a record found stays the answer.
struct RecentFields {
  static constexpr int32_t kSlots = 32;
  const def_rel* owner = nullptr;
  const def_fld* head = nullptr;
  uint32_t known = 0;  // bit p: slot[p] holds the answer for position p
  def_fld* slot[kSlots] = {};
};
RecentFields recent_fields;

NameMemo<def_rel> found_definitions;

int read_token() { return next_token(run.current_input); }

bool at(int kind) { return current_token.kind == kind; }

// The first characters are compared first: the keyword chains of the
// readers then cost a string comparison only where the letter fits.
bool same_text(const char* text, const char* keyword) {
  return text[0] == keyword[0] && std::strcmp(text, keyword) == 0;
}

bool at_word(const char* text) {
  return at(TK_WORD) && same_text(current_token.text, text);
}

// `?VARIABLE`: a single-field variable named VARIABLE.
bool at_any_value_variable() {
  return at(TK_SINGLE_VAR) && same_text(current_token.text, "VARIABLE");
}

// The current token's text as a symbol text that lives for the run.
const char* token_name() {
  if (current_token.sym != nullptr) return current_token.sym->text;
  return add_symbol(current_token.text)->text;
}

void error(const std::string& message) {
  report_message(LEVEL_ERROR, message);
}

void warning(const std::string& message) {
  report_message(LEVEL_WARNING, message);
}

// Skips the rest of the group open at this point after an error at the
// token in hand: a ")" has closed the group already, a "(" opens a nested
// group that is closed first.
void skip_rest_of_group() {
  if (at(TK_RPAREN)) return;
  if (at(TK_LPAREN)) skip_to_closing_paren();
  skip_to_closing_paren();
}

// A "(" among the values of a list opens a group that is passed over whole.
void pass_over_nested_group() { skip_to_closing_paren(); }

bool at_end_of_list() { return at(TK_RPAREN) || at(TK_END_OF_FILE); }

void reset_range(def_fld* field) {
  field->min_set = 0;
  field->max_set = 0;
  field->range_min = -1000.0f;
  field->range_max = 1000.0f;
}

// (min-number-of-fields N) and (max-number-of-fields N), after the keyword.
void parse_field_limit(int32_t* limit, int32_t open_value) {
  read_token();
  if (at_any_value_variable()) {
    *limit = open_value;
  } else if (at(TK_NUMBER)) {
    *limit = truncate_to_int(current_token.number);
  } else {
    error("Expecting a number for field length definition.");
  }
  skip_rest_of_group();
}

// The body of parse_defrelation from the first definition group on.
int16_t parse_definitions(def_rel* relation) {
  read_token();
  if (!at(TK_LPAREN)) {
    if (!template_mode) error("Expecting a left paren inside a defrelation.");
    return RESYNC;
  }
  while (!at(TK_RPAREN)) {
    if (!at(TK_LPAREN)) {
      if (!template_mode)
        error("Expecting a left paren inside a defrelation.");
      return RESYNC;
    }
    read_token();
    if (at_word("min-number-of-fields")) {
      parse_field_limit(&relation->min_fields, 0);
    } else if (at_word("max-number-of-fields")) {
      parse_field_limit(&relation->max_fields, 10000);
    } else if (at_word("field")) {
      parse_field_definition(relation);
    } else {
      error(format_text("Unrecognized definition: %.40s inside a defrelation.",
                        current_token.text));
      skip_rest_of_group();
    }
    read_token();
  }
  return 0;
}

// The record for position P of relation, fresh or reset for redefinition.
def_fld* start_field(def_rel* relation, int32_t position) {
  def_fld* field = find_field_of(relation, position);
  if (field != nullptr) {
    warning("Duplicate field position, redefining values.");
    clear_field_definition(field);
    return field;
  }
  field = alloc_def_fld();
  field->position = position;
  field->next = relation->fields;
  relation->fields = field;
  field_index.note_front(relation, field);
  return field;
}

void parse_attribute(def_fld* field) {
  if (at_word("type")) {
    parse_type_list(field);
  } else if (at_word("allowed-strings")) {
    parse_allowed_strings(field);
  } else if (at_word("allowed-words")) {
    parse_allowed_words(field);
  } else if (at_word("allowed-numbers")) {
    if (field->min_set == 1 || field->max_set == 1) {
      warning(
          "Both RANGE and ALLOWED_NUMBERS have been defined for this field, "
          "the RANGE definition will be ignored.");
      reset_range(field);
    }
    parse_allowed_numbers(field);
  } else if (at_word("range")) {
    if (field->allowed_numbers != nullptr) {
      warning(
          "Both RANGE and ALLOWED_NUMBERS have been defined for this field, "
          "the RANGE definition will be ignored.");
      skip_rest_of_group();
    } else {
      parse_range(field);
    }
  } else {
    if (!template_mode)
      error(format_text("Unrecognized key word: %.40s inside a %s.",
                        current_token.text, "field definition"));
    skip_rest_of_group();
  }
}

// Reads the values of an allowed-words or allowed-strings group into *list.
void parse_allowed_texts(wl** list, int kind, const char* wrong_type) {
  for (read_token(); !at_end_of_list(); read_token()) {
    if (at_any_value_variable()) {
      release_wl_list(*list);
      *list = nullptr;
      skip_rest_of_group();
      return;
    }
    if (at(kind) || (template_mode && !at(TK_LPAREN))) {
      *list = add_listed_word(*list, token_name(), kind, 1);
      continue;
    }
    if (!template_mode) error(format_text(wrong_type, current_token.text));
    if (at(TK_LPAREN)) pass_over_nested_group();
  }
}

// One bound of a range; returns false when ")" closed the group.
bool parse_bound(int16_t* set, float* value, const char* missing,
                 const char* not_number) {
  read_token();
  if (at_any_value_variable()) {
    *set = 0;
  } else if (at(TK_RPAREN)) {
    error(missing);
    return false;
  } else if (at(TK_NUMBER)) {
    *set = 1;
    *value = current_token.number;
  } else {
    error(not_number);
    if (at(TK_LPAREN)) pass_over_nested_group();
  }
  return true;
}

}  // namespace

int32_t truncate_to_int(float value) {
  if (std::isnan(value)) return 0;
  double v = std::trunc(static_cast<double>(value));
  if (v <= std::numeric_limits<int32_t>::min())
    return std::numeric_limits<int32_t>::min();
  if (v >= std::numeric_limits<int32_t>::max())
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

float round_to_float(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

void set_template_mode(int on) { template_mode = on ? 1 : 0; }

int is_template_mode() { return template_mode; }

def_rel* current_def_rel() { return current_definition; }

void reset_defrelation_reader() {
  current_definition = nullptr;
  found_definitions.clear();
  field_index.clear();
  recent_fields = RecentFields();
}

def_rel* find_def_rel(const NameTree<def_rel>& tree, const char* name) {
  return tree.find(name);
}

namespace {

[[gnu::noinline]] def_fld* find_and_keep_field(def_rel* relation,
                                               int32_t position) {
  RecentFields& recent = recent_fields;
  if (recent.owner != relation || recent.head != relation->fields) {
    recent.owner = relation;
    recent.head = relation->fields;
    recent.known = 0;
  }
  def_fld* found = field_index.find(relation, relation->fields, position);
  recent.slot[position] = found;
  recent.known |= uint32_t{1} << position;
  return found;
}

}  // namespace

def_rel* find_relation_definition(const char* name) {
  return found_definitions.find(knowledge_base.relation_definitions, name);
}

def_rel* enter_def_rel(NameTree<def_rel>& tree, const char* name) {
  def_rel* relation = tree.find(name);
  if (relation == nullptr) {
    relation = alloc_def_rel();
    relation->name = name;
    relation->file = run.current_file_name;
    tree.insert(relation);
  } else {
    warning(format_text("Redefining relation %.40s, erasing old info.", name));
    relation->max_fields = 10000;
    relation->min_fields = 0;
    relation->file = run.current_file_name;
  }
  current_definition = relation;
  return relation;
}

def_fld* find_def_fld(int32_t position, def_fld* list) {
  for (def_fld* f = list; f != nullptr; f = f->next)
    if (f->position == position) return f;
  return nullptr;
}

def_fld* find_field_of(def_rel* relation, int32_t position) {
  if (relation == nullptr) return nullptr;
  if (position < 0 || position >= RecentFields::kSlots)
    return field_index.find(relation, relation->fields, position);
  const RecentFields& recent = recent_fields;
  if (recent.owner == relation && recent.head == relation->fields &&
      (recent.known & (uint32_t{1} << position)) != 0)
    return recent.slot[position];
  return find_and_keep_field(relation, position);
}

int16_t parse_defrelation() {
  read_token();
  if (!at(TK_WORD) && !at(TK_NUMBER) && !at(TK_STRING)) {
    error("Expected a name following defrelation keyword!");
    skip_rest_of_group();
    return -1;
  }
  const char* name = token_name();
  run.current_construct_name = name;
  def_rel* relation = enter_def_rel(knowledge_base.relation_definitions, name);
  relation->origin = template_mode ? 2 : 1;
  if (!template_mode) {
    if (settings.verbose)
      emit_text(format_text("\n\nProcessing defrelation: %.40s.", name));
    if (knowledge_base.relation_tree.find(name) != nullptr)
      warning(format_text("Relation %.40s defined after being used.", name));
  }
  return parse_definitions(relation);
}

int16_t parse_template_definition() {
  int saved = template_mode;
  template_mode = 1;
  int16_t result = parse_defrelation();
  template_mode = saved;
  return result;
}

void clear_field_definition(def_fld* field) {
  release_wl_list(field->allowed_words);
  release_wl_list(field->allowed_strings);
  release_nl_list(field->allowed_numbers);
  field->allowed_words = nullptr;
  field->allowed_strings = nullptr;
  field->allowed_numbers = nullptr;
  field->word_ok = field->string_ok = field->number_ok = 1;
  field->max_set = field->min_set = 0;
}

int16_t parse_field_definition(def_rel* relation) {
  read_token();
  if (!at(TK_NUMBER)) {
    error("Field keyword must be followed by a number.");
    skip_rest_of_group();
    return -1;
  }
  double n = current_token.number;
  if (!(n >= 2.0 && n <= static_cast<double>(relation->max_fields))) {
    error(format_text("Field position, %d, is too big or too small.",
                      truncate_to_int(current_token.number)));
    skip_rest_of_group();
    return -1;
  }
  def_fld* field = start_field(relation, truncate_to_int(current_token.number));
  for (read_token(); !at_end_of_list(); read_token()) {
    if (!at(TK_LPAREN)) {
      // Recovery ends at the field's own ")", which must not be taken for
      // the close of the construct; the end of input closes the field.
      if (!template_mode)
        error("Expecting a left paren inside field definition.");
      skip_rest_of_group();
      return RESYNC;
    }
    read_token();
    parse_attribute(field);
  }
  return 0;
}

void parse_type_list(def_fld* field) {
  int16_t word = 0, string = 0, number = 0;
  for (read_token(); !at_end_of_list(); read_token()) {
    if (at_any_value_variable()) {
      field->word_ok = field->string_ok = field->number_ok = 1;
      skip_rest_of_group();
      return;
    }
    const char* text = current_token.text;
    if (same_text(text, "NUMBER")) {
      number = 1;
    } else if (same_text(text, "STRING")) {
      string = 1;
    } else if (same_text(text, "WORD")) {
      word = 1;
    } else {
      if (!template_mode) error("Unknown field or argument type.");
      if (at(TK_LPAREN)) pass_over_nested_group();
    }
  }
  field->word_ok = word;
  field->string_ok = string;
  field->number_ok = number;
}

void parse_allowed_words(def_fld* field) {
  parse_allowed_texts(&field->allowed_words, TK_WORD,
                      "%s is of wrong type. Expecting a WORD.");
}

void parse_allowed_strings(def_fld* field) {
  parse_allowed_texts(&field->allowed_strings, TK_STRING,
                      "%s is of wrong type. Expecting a STRING.");
}

void parse_allowed_numbers(def_fld* field) {
  for (read_token(); !at_end_of_list(); read_token()) {
    if (at_any_value_variable()) {
      release_nl_list(field->allowed_numbers);
      field->allowed_numbers = nullptr;
      skip_rest_of_group();
      return;
    }
    if (at(TK_NUMBER)) {
      field->allowed_numbers =
          add_listed_number(field->allowed_numbers, current_token.number, 1);
      continue;
    }
    // Template mode is silent about the wrong type but enters nothing.
    if (!template_mode)
      error(format_text("%s is of wrong type. Expecting a NUMBER.",
                        current_token.text));
    if (at(TK_LPAREN)) pass_over_nested_group();
  }
}

void parse_range(def_fld* field) {
  if (field->number_ok == 0) {
    error("Type definition does not include NUMBER, RANGE is inappropriate.");
    skip_rest_of_group();
    return;
  }
  if (!parse_bound(&field->min_set, &field->range_min,
                   "Expecting min value to define range.",
                   "Expecting a number for min value to define range."))
    return;
  if (!parse_bound(&field->max_set, &field->range_max,
                   "Expecting max value to define range.",
                   "Expecting a number for max value to define range."))
    return;
  skip_to_closing_paren();
}
