/*
 * Compares literals and field counts from patterns and facts with the stored relation definitions
 * and reports what does not fit. A literal goes from the definition lookup to its field's record,
 * then to the check for its kind: type first, then the allowed list, and for numbers the range.
 * The definitions are shared state that these checks also change, since a missing relation gets a
 * placeholder and learning extends the allowed lists.
 */
#include "verify/field_checks.h"

#include <cstdlib>
#include <cstring>

#include "driver/output.h"
#include "nolt.h"
#include "reader/scanner.h"
#include "store/symbol.h"
#include "verify/defrelation.h"

namespace {

void error(const std::string& message) {
  report_message(LEVEL_ERROR, message);
}

void warning(const std::string& message) {
  report_message(LEVEL_WARNING, message);
}

bool learning() { return settings.add_rule_values != 0; }

// A null list means no restriction, so an unlisted word is reported only when the field has a
// list. That report is a warning, while the same case for strings and numbers is an error.
void check_word(def_fld* field, const char* relation,
                int32_t position, const char* text, const char* definer) {
  // The type test comes before learning, so a value of a disallowed type never enters a list.
  if (field->word_ok != 1) {
    error(format_text("Used a WORD in field %d, which isn't allowed by %s.",
                      position, definer));
    return;
  }
  // Looking the word up before learning keeps duplicates out of the list and reports an addition
  // once.
  if (field->allowed_words != nullptr && is_listed_word(field->allowed_words, text))
    return;
  if (learning()) {
    // The list may still be null here, so the returned pointer must be stored back in the field.
    field->allowed_words =
        add_listed_word(field->allowed_words, text, TK_WORD, 0);
    if (settings.verbose)
      warning(format_text("Adding <%.40s> to ALLOWED-WORDS list of %s field %d.",
                          text, relation, position));
    return;
  }
  if (field->allowed_words != nullptr)
    warning(format_text("Used a WORD <%.40s> in field %d of %s %s", text,
                        position, relation,
                        "that is not in the ALLOWED-WORDS list."));
}

void check_string(def_fld* field, const char* relation,
                  int32_t position, const char* text, const char* definer) {
  if (field->string_ok != 1) {
    error(format_text("Used a STRING in field %d, which isn't allowed by %s.",
                      position, definer));
    return;
  }
  if (field->allowed_strings != nullptr &&
      is_listed_word(field->allowed_strings, text))
    return;
  if (learning()) {
    field->allowed_strings =
        add_listed_word(field->allowed_strings, text, TK_STRING, 0);
    if (settings.verbose)
      warning(format_text(
          "Adding <%.40s> to ALLOWED-STRINGS list of %s field %d.", text,
          relation, position));
    return;
  }
  if (field->allowed_strings != nullptr)
    error(format_text(
        "Used a STRING (%.40s) in field %d that is not in the ALLOWED_STRINGS "
        "list.",
        text, position));
}

// Unlike the word and string checks, this one goes on after learning or a list mismatch, so the
// range is tested either way. With range 0 to 10, learning stores 12 and still reports it as too
// large.
void check_number(def_fld* field, const char* relation, int32_t position,
                  const char* text, const char* definer) {
  if (field->number_ok != 1) {
    error(format_text(
        "Used a NUMBER <%s> in relation <%s> field %d, which isn't allowed by "
        "%s.",
        text, relation, position, definer));
    return;
  }
  // The list lookup and the range tests share this one rounded value.
  float x = round_to_float(number_text_value(text));
  bool listed = field->allowed_numbers != nullptr &&
                is_listed_number(field->allowed_numbers, x);
  if (!listed) {
    if (learning()) {
      field->allowed_numbers = add_listed_number(field->allowed_numbers, x, 0);
      if (settings.verbose)
        warning(format_text(
            "Adding <%.40s> to the ALLOWED-NUMBERS list of %s field %d.", text,
            relation, position));
    } else if (field->allowed_numbers != nullptr) {
      error(format_text(
          "Used a NUMBER (%.40s) in relation %s field %d that is not in the "
          "ALLOWED_NUMBERS list.",
          text, relation, position));
    }
  }
  // Bounds are inclusive, and each applies only when its flag is 1, so a field can be limited on
  // one side.
  if (field->max_set == 1 && x > field->range_max)
    error(format_text("Used a value (%f) in field %d greater than range max (%f).",
                      x, position, field->range_max));
  if (field->min_set == 1 && x < field->range_min)
    error(format_text("Used a value (%f) in field %d smaller than range min (%f).",
                      x, position, field->range_min));
}

// Enters the empty placeholder for an undefined relation; out of line, as
// it happens once per relation.
[[gnu::noinline]] def_rel* enter_placeholder(const char* relation) {
  // The placeholder keeps the name, so it must be the symbol's own text.
  enter_def_rel(knowledge_base.relation_definitions, add_symbol(relation)->text);
  if (std::strcmp(relation, "initial-fact") != 0)
    warning(format_text("Relation <%.40s> used prior to its definition.",
                        relation));
  // Null makes the caller skip its checks for this first use; later uses find the placeholder and
  // are checked against it.
  return nullptr;
}

}  // namespace

def_rel* require_def_rel(const char* relation) {
  def_rel* definition = find_relation_definition(relation);
  if (definition != nullptr) return definition;
  return enter_placeholder(relation);
}

void check_field_value(const char* relation, int kind, int32_t position,
                       const char* text) {
  // This test must precede the lookup, or a variable would enter a placeholder for an unknown
  // relation.
  if (kind != TK_WORD && kind != TK_STRING && kind != TK_NUMBER) return;
  def_rel* definition = require_def_rel(relation);
  if (definition == nullptr) return;
  const char* definer = definition->origin == 2 ? "deftemplate" : "defrelation";
  def_fld* field = find_field_of(definition, position);
  // A position without a field record accepts any value.
  if (field == nullptr) return;
  if (kind == TK_WORD)
    check_word(field, relation, position, text, definer);
  else if (kind == TK_STRING)
    check_string(field, relation, position, text, definer);
  else
    check_number(field, relation, position, text, definer);
}

void check_field_count(const char* relation, int32_t count, int rhs) {
  def_rel* definition = require_def_rel(relation);
  if (definition == nullptr) return;
  bool open_ended = count < 0;
  // Widening before negation matters for the lowest int32_t, whose positive value, 2147483648,
  // does not fit in 32 bits.
  int64_t m = open_ended ? -static_cast<int64_t>(count) : count;
  // There is no return here, so with minimum 5 and maximum 2 a count of 3 is reported both ways.
  if (!open_ended && m < definition->min_fields)
    error(format_text("Fewer fields used than defrelation <%.40s> requires.",
                      relation));
  if (!open_ended && m > definition->max_fields) {
    error(format_text("more fields used than defrelation <%.40s> allows.",
                      relation));
    return;
  }
  if (open_ended && m == definition->max_fields && rhs == 0)
    warning("Unecessary $? variable used.");
}
