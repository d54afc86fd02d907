/*
 * Judges the arguments of external function calls against their definitions and reports what does
 * not fit. A literal is looked up by function and position, then tested for its kind, its allowed
 * values and, for numbers, its range. A variable has an accumulated definition instead, which
 * copy_argument_definition starts and check_variable_argument narrows. These lookups go through
 * require_def_ex, which enters a placeholder for an undefined function so that the warning is not
 * repeated. The argument count uses a plain lookup and enters nothing.
 */
#include "verify/call_checks.h"

#include <cmath>
#include <limits>
#include <string>

#include "driver/output.h"
#include "nolt.h"
#include "reader/scanner.h"
#include "store/records.h"
#include "verify/defexternal.h"
#include "verify/variable_checks.h"

namespace {

void error(const std::string& message) { report_message(LEVEL_ERROR, message); }

void warning(const std::string& message) {
  report_message(LEVEL_WARNING, message);
}

// The text's value by ordinary decimal conversion (whatever locale the
// process runs in), rounded to a 32-bit float; values beyond the float
// range become infinities.
float literal_value(const char* text) {
  double value = number_text_value(text);
  // Casting a double beyond the float range is undefined in C++, so such values are replaced
  // first: 1e39 exceeds the largest float, about 3.4e38, and becomes infinity.
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// The definition of argument position of the function, or nullptr; gives
// the used-prior Warning (once per function) when the function has none.
const def_fld* argument_definition(const char* name, int32_t position) {
  def_ex* definition = require_def_ex(name);
  if (definition == nullptr) return nullptr;
  return find_argument(definition, position);
}

void check_word(const char* name, const def_fld* arg, int32_t n,
                const char* text) {
  // A null list accepts every word. The emit_text line continues the message just reported, so the
  // two calls must keep this order.
  if (arg->word_ok != 1) {
    error(format_text("Used a WORD in argument %d, which isn't allowed", n));
    emit_text(format_text("\n        by defexternal %.40s", name));
  } else if (arg->allowed_words != nullptr &&
             !is_listed_word(arg->allowed_words, text)) {
    error(format_text("Used a WORD (%.40s) in argument %d that is not in the",
                      text, n));
    emit_text("\n        ALLOWED_WORDS list");
  }
}

void check_string(const char* name, const def_fld* arg, int32_t n,
                  const char* text) {
  if (arg->string_ok != 1) {
    error(format_text("Used a STRING in argument %d, which isn't allowed", n));
    emit_text(format_text("\n        by defexternal %.40s", name));
  } else if (arg->allowed_strings != nullptr &&
             !is_listed_word(arg->allowed_strings, text)) {
    error(format_text(
        "Used a STRING (%.40s) in argument %d that is not in the", text, n));
    emit_text("\n        ALLOWED_STRINGS list");
  }
}

void check_number(const char* name, const def_fld* arg, int32_t n,
                  const char* text) {
  if (arg->number_ok != 1) {
    error(format_text("Used a NUMBER in argument %d, which isn't allowed", n));
    emit_text(format_text("\n        by defexternal %.40s", name));
    // Without this return a number that is not allowed would also be measured against the list and
    // the range.
    return;
  }
  float x = literal_value(text);
  if (arg->allowed_numbers != nullptr && !is_listed_number(arg->allowed_numbers, x)) {
    error(format_text("Used a NUMBER (%.40s) in argument %d that is not ",
                      text, n));
    emit_text("in the\n        ALLOWED_NUMBERS list");
  }
  // List and range are tested independently, so one value can draw two messages. The bounds are
  // inclusive: with a max of 10, 10 passes and 10.5 is reported.
  if (arg->max_set == 1 && x > arg->range_max)
    error(format_text(
        "Used a value (%f) in argument %d greater than range max (%f)",
        static_cast<double>(x), n, static_cast<double>(arg->range_max)));
  if (arg->min_set == 1 && x < arg->range_min)
    error(format_text(
        "Used a value (%f) in argument %d smaller than range min (%f)",
        static_cast<double>(x), n, static_cast<double>(arg->range_min)));
}

}  // namespace

def_ex* require_def_ex(const char* name) {
  NameTree<def_ex>& tree = knowledge_base.external_definitions;
  def_ex* definition = find_def_ex(tree, name);
  if (definition != nullptr) return definition;
  // The placeholder makes the next lookup succeed, which limits the warning to the first use. This
  // call still returns nullptr, so its caller skips the check.
  enter_def_ex(tree, name);
  warning(format_text("External function <%.40s> used prior to its definition.",
                      name));
  return nullptr;
}

void check_argument_value(const char* name, int kind, int32_t position,
                          const char* text) {
  // Other kinds leave before the lookup, so they neither enter a placeholder nor cause the
  // warning.
  if (kind != TK_WORD && kind != TK_STRING && kind != TK_NUMBER) return;
  const def_fld* arg = argument_definition(name, position);
  if (arg == nullptr) return;
  if (kind == TK_WORD)
    check_word(name, arg, position, text);
  else if (kind == TK_STRING)
    check_string(name, arg, position, text);
  else
    check_number(name, arg, position, text);
}

def_fld* copy_argument_definition(const char* name, int32_t position) {
  const def_fld* arg = argument_definition(name, position);
  return arg == nullptr ? nullptr : copy_definition(arg);
}

void check_variable_argument(const char* name, const char* variable,
                             def_fld* acc, int32_t position, int mode) {
  // The lookup comes before the test of acc, so an undefined function is warned about even when
  // there is nothing to narrow.
  const def_fld* arg = argument_definition(name, position);
  if (arg == nullptr || acc == nullptr) return;
  // With no type in common the lists are not compared, and the conflict is a warning on the
  // left-hand side but an error elsewhere.
  if (intersect_types(acc, arg) == 0) {
    if (mode == kLhsOccurrence) {
      warning(
          "Due to the inconsistency of the field definitions, this rule MAY "
          "NOT fire ");
      emit_text(format_text(
          "\n        variable <%.40s> has incompatible type definitions",
          variable), 1);
    } else {
      error(format_text("Variable <%.40s> is of the wrong type for argument %d ",
                        variable, position));
      emit_text(format_text("\n        of defexternal <%.40s>", name));
    }
    return;
  }
  int32_t total = 0;
  int32_t words = intersect_words(acc, arg);
  // Zero is a conflict and a positive count goes into total; a negative result does neither.
  if (words == 0) {
    error(format_text(
        "Variable <%.40s> used in arguments whose ALLOWED_WORDS definitions",
        variable));
    emit_text("\n        have no common values");
  }
  if (words > 0) total += words;
  int32_t strings = intersect_strings(acc, arg);
  if (strings == 0) {
    error(format_text(
        "Variable <%.40s> used in arguments whose ALLOWED_STRINGS definitions",
        variable));
    emit_text("\n        have no common values");
  }
  if (strings > 0) total += strings;
  int32_t numbers = intersect_numbers(variable, acc, arg);
  if (numbers > 0) total += numbers;
  if (mode != kLhsOccurrence) return;
  if (total == 0) {
    error("Argument definitions won't allow this rule to fire since ");
    emit_text(format_text(
        "variable\n        <%.40s> has no common allowed values", variable));
  } else if (total == 1) {
    // For example, one common word with nothing added for strings or numbers gives a total of 1.
    warning(format_text(
        "Argument definitions allow variable <%.40s> only one possible value",
        variable));
  }
}

void check_argument_count(const char* name, int32_t count) {
  if (!settings.verify_with_defrelations) return;
  def_ex* definition = find_def_ex(knowledge_base.external_definitions, name);
  if (definition == nullptr) {
    // Nothing is entered here, so this warning can appear again at the next call.
    warning(format_text(
        "External function <%.20s> used prior to its definition.", name));
    return;
  }
  // Both bounds are inclusive: with 1 and 3, a count of 3 passes and 4 is reported.
  if (count >= definition->min_args && count <= definition->max_args) return;
  error("Number of arguments mismatch\n");
  print_wrapped(format_text("        -- expected between %d and %d --\n",
                            definition->min_args, definition->max_args),
                8);
}
