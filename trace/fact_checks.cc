// Checks of traced facts. A fact that fails its field counts is not looked
// at further; otherwise each value is checked against the definition of its
// position until a position has no definition.
#include "trace/fact_checks.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/output.h"
#include "nolt.h"
#include "verify/defrelation.h"

namespace {

// Compares plain characters, so the result depends on no locale and a negative char value is
// simply not a digit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char* text_of(const char* text) { return text != nullptr ? text : "(null)"; }

// The fact's number line that follows a range or type message.
void print_numbered_fact(const fact_list* fact, const char* relation_name) {
  emit_text(format_text("\n         f-%d   ", fact->number));
  print_traced_fact(fact, relation_name);
}

// "In fact:  f-N (fact)" as an ERROR, then the line telling what was wrong.
void report_unlisted(const fact_list* fact, const char* relation_name, const std::string& detail) {
  report_message(LEVEL_ERROR, format_text("In fact:  f-%d ", fact->number));
  print_traced_fact(fact, relation_name);
  emit_text(detail);
}

// Each check returns false when the value is not of its type.
bool check_word_value(const wl* allowed, const field* value, const fact_list* fact,
                      const char* relation_name) {
  // False means "not my type" and lets check_value try the next check. An unlisted word returns
  // true after its message, since the type did match.
  if (traced_value_type(value->text) != ValueType::kWord) return false;
  // A null list places no limit on the words.
  if (allowed == nullptr || is_listed_word(allowed, value->text)) return true;
  report_unlisted(fact, relation_name,
                  format_text("\n        Used a WORD <%.40s> in field %d that is not in the "
                              "ALLOWED_WORDS list",
                              value->text, value->kind));
  return true;
}

// Works as check_word_value does, for texts that start with a double quote. The text is looked up
// as traced, with that quote still on it.
bool check_string_value(const wl* allowed, const field* value, const fact_list* fact,
                        const char* relation_name) {
  if (traced_value_type(value->text) != ValueType::kString) return false;
  if (allowed == nullptr || is_listed_word(allowed, value->text)) return true;
  report_unlisted(fact, relation_name,
                  format_text("\n         Used a STRING <%.40s> in field %d that is not in the "
                              "ALLOWED_STRINGS list",
                              value->text, value->kind));
  return true;
}

// A list of allowed numbers takes the place of the range: when there is one, the range is not
// looked at. Otherwise the bounds are inclusive and each counts only if its set flag is 1. With a
// range of 0 to 100, the value 100 passes and 150 gets the maximum message. True is returned even
// after a message, because the type matched.
bool check_number_value(const def_fld* definition, const field* value, const fact_list* fact,
                        const char* relation_name) {
  if (traced_value_type(value->text) != ValueType::kNumber) return false;
  // The value is a float, as are the comparisons with the bounds; the double is there only for the
  // %f formats.
  float x = traced_number_value(value->text);
  double shown = static_cast<double>(x);
  if (definition->allowed_numbers != nullptr) {
    if (is_listed_number(definition->allowed_numbers, x)) return true;
    report_unlisted(fact, relation_name,
                    format_text("\n         Used a NUMBER <%f> in field %d that is not in the "
                                "ALLOWED-NUMBERS list",
                                shown, value->kind));
    return true;
  }
  if (definition->max_set == 1 && x > definition->range_max) {
    report_message(LEVEL_ERROR, format_text("%f is out of range. Max allowed value is %f", shown,
                                            static_cast<double>(definition->range_max)));
    print_numbered_fact(fact, relation_name);
  } else if (definition->min_set == 1 && x < definition->range_min) {
    report_message(LEVEL_ERROR, format_text("%f is out of range. Min allowed value is %f", shown,
                                            static_cast<double>(definition->range_min)));
    print_numbered_fact(fact, relation_name);
  }
  return true;
}

// Which types a field accepts, as the mismatch message names them.
enum MismatchKind {
  kNumberOnly,
  kWordOnly,
  kStringOnly,
  kNumberOrWord,
  kNumberOrString,
  kWordOrString,
  kAnyType,
};

// Prints three pieces that belong together: the error with the value and its field position, the
// relation name, and the numbered fact. The kind only selects the wording.
void report_type_mismatch(const field* value, const fact_list* fact, MismatchKind kind,
                          const char* relation_name) {
  if (kind == kAnyType) {
    // Every text has one of the three types, so no value gets here.
    emit_text("\nINTERNAL ERROR : Please report this error!!");
    print_numbered_fact(fact, relation_name);
    return;
  }
  std::string message;
  switch (kind) {
    case kNumberOnly:
      message = format_text("<%.40s> is not allowed. Expected a NUMBER in field %d of",
                            value->text, value->kind);
      break;
    case kWordOnly:
      message = format_text("<%.40s> is not allowed. Expected a WORD in field %d of\n",
                            value->text, value->kind);
      break;
    case kStringOnly:
      message = format_text("<%.40s> is not allowed. Expected a STRING in field %d of",
                            value->text, value->kind);
      break;
    case kNumberOrWord:
      message = format_text("<%.40s> is not allowed. Expected a NUMBER or a WORD in field %d of",
                            value->text, value->kind);
      break;
    case kNumberOrString:
      message = format_text(
          "<%.40s> is not allowed. Expected a NUMBER or a STRING in field %d of", value->text,
          value->kind);
      break;
    // Stands for kWordOrString, the one kind left, since kAnyType has returned above.
    default:
      message = format_text("<%.40s> is not allowed. Expected a WORD or a STRING in field %d of",
                            value->text, value->kind);
      break;
  }
  report_message(LEVEL_ERROR, message);
  emit_text(format_text("\n       relation <%.40s>. Used in fact:", relation_name));
  print_numbered_fact(fact, relation_name);
}

// Tests the wider combinations before the narrower ones; with the single types first, a field that
// takes words and numbers would be reported as WORD only. The last return also covers a field with
// no type at all, but check_value never asks about one.
MismatchKind mismatch_kind(const def_fld* definition) {
  bool word = definition->word_ok != 0;
  bool string = definition->string_ok != 0;
  bool number = definition->number_ok != 0;
  if (word && string && number) return kAnyType;
  if (word && string) return kWordOrString;
  if (word && number) return kNumberOrWord;
  if (string && number) return kNumberOrString;
  if (word) return kWordOnly;
  if (string) return kStringOnly;
  return kNumberOnly;
}

// Tries the checks the field's types select, in their order; reports a
// mismatch when none of them applies.
void check_value(const def_fld* definition, const field* value, const fact_list* fact,
                 const char* relation_name) {
  bool word = definition->word_ok != 0;
  bool string = definition->string_ok != 0;
  bool number = definition->number_ok != 0;
  // A definition that names no type accepts every value.
  if (!word && !string && !number) return;
  // A text has exactly one type, so at most one of the three checks claims it. The first that
  // returns true ends the work, whether or not it printed a message.
  if (string && check_string_value(definition->allowed_strings, value, fact, relation_name))
    return;
  if (number && check_number_value(definition, value, fact, relation_name)) return;
  if (word && check_word_value(definition->allowed_words, value, fact, relation_name)) return;
  // Reached only when the type of the value is not among those accepted, for example the word
  // apple in a field that takes numbers only.
  report_type_mismatch(value, fact, mismatch_kind(definition), relation_name);
}

void report_undefined(const char* relation_name) {
  report_message(LEVEL_WARNING,
                 format_text("No definition for relation <%.40s> provided", relation_name));
}

}  // namespace

// Judges by the first one or two characters and does not look at the rest. So -5 and 3abc are
// numbers, while a lone - and .5 are words. An empty text counts as a word.
ValueType traced_value_type(std::string_view text) {
  if (text.empty()) return ValueType::kWord;
  if (text[0] == '"') return ValueType::kString;
  if (is_digit(text[0])) return ValueType::kNumber;
  if ((text[0] == '-' || text[0] == '+') && text.size() > 1 && is_digit(text[1]))
    return ValueType::kNumber;
  return ValueType::kWord;
}

// Converts the longest leading part that reads as a decimal number and ignores the rest: 12abc
// gives 12 and 1.5e gives 1.5. Finding the end by hand keeps strtof from accepting forms such as
// hexadecimal, so 0x10 gives 0.
float traced_number_value(std::string_view text) {
  size_t end = 0;
  // Moves end past a run of digits and tells whether there was at least one.
  auto digits = [&text, &end]() {
    size_t start = end;
    while (end < text.size() && is_digit(text[end])) ++end;
    return end > start;
  };
  if (end < text.size() && (text[end] == '-' || text[end] == '+')) ++end;
  bool whole = digits();
  bool fraction = false;
  if (end < text.size() && text[end] == '.') {
    ++end;
    fraction = digits();
  }
  // A sign or a point without digits is no number and gives 0.
  if (!whole && !fraction) return 0.0f;
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    // Remembers where the exponent letter stands, so that 2e+ falls back to 2 when no digit
    // follows.
    size_t mark = end++;
    if (end < text.size() && (text[end] == '-' || text[end] == '+')) ++end;
    if (!digits()) end = mark;  // an exponent needs digits
  }
  // strtof needs a terminated string, which a string_view does not promise, hence the copy. A
  // value too large for a float comes back as infinity and so lies above any finite maximum.
  std::string prefix(text.substr(0, end));
  return std::strtof(prefix.c_str(), nullptr);
}

// Builds the whole fact before it is emitted, so the sink gets it in one piece. Two blanks stand
// before each value, as in (order  pear  1). A null name or value shows as (null).
void print_traced_fact(const fact_list* fact, const char* relation_name) {
  std::string shown = "(";
  shown += text_of(relation_name);
  for (const field* value = fact->fields; value != nullptr; value = value->next) {
    shown += "  ";
    shown += text_of(value->text);
  }
  shown += ")";
  emit_text(shown);
}

// Finds the definition, then checks the field count, then the values, and stops at the first stage
// that fails. The relation name must not be null, as it is compared with strcmp when no definition
// is found.
void check_traced_fact(const fact_list* fact, const char* relation_name) {
  def_rel* definition = find_def_rel(knowledge_base.relation_definitions, relation_name);
  if (definition == nullptr || definition->origin == 0) {
    // A placeholder (made by a use) is no definition either. The engine's
    // own initial fact needs none: a rule that names it leaves a silent
    // placeholder, which must not make every traced initial fact a warning.
    if (std::strcmp(relation_name, "initial-fact") != 0) report_undefined(relation_name);
    return;
  }
  // Both limits are inclusive: with a maximum of 3, a fact that counts 3 fields goes on to the
  // value checks and one that counts 4 is reported.
  if (definition->max_fields < fact->field_count) {
    report_message(LEVEL_ERROR,
                   format_text("Too many fields used in fact: \n         f-%d ", fact->number));
    print_traced_fact(fact, relation_name);
  } else if (fact->field_count < definition->min_fields) {
    report_message(LEVEL_ERROR,
                   format_text("Not enough fields used in fact: \n         f-%d ", fact->number));
    print_traced_fact(fact, relation_name);
  } else {
    check_traced_fields(fact, definition, relation_name);
  }
}

// Pairs each value with the definition for its position, which value->kind holds. If position 3
// has no definition, a value at position 4 is not checked even when position 4 has one. A bad
// value does not stop the loop, so one fact can give several messages.
void check_traced_fields(const fact_list* fact, def_rel* definition, const char* relation_name) {
  if (fact->field_count <= 1) return;
  for (const field* value = fact->fields; value != nullptr; value = value->next) {
    const def_fld* field_definition = find_field_of(definition, value->kind);
    if (field_definition == nullptr) return;  // this and every later value go unchecked
    check_value(field_definition, value, fact, relation_name);
  }
}
