/*
 * Narrows a private copy of a field definition, acc, by the definition of each further place where
 * the same variable occurs, and reports when no value or just one is left. copy_field_definition
 * makes the starting copy; check_variable_field then passes it through the type, word, string and
 * number intersections, which change acc in place. Types must go first, because the later steps
 * read the flags they leave. The sum of the results decides the closing warnings.
 */
#include "verify/variable_checks.h"

#include <algorithm>

#include "driver/output.h"
#include "nolt.h"
#include "reader/scanner.h"
#include "verify/defrelation.h"
#include "verify/field_checks.h"

namespace {

void error(const std::string& message) {
  report_message(LEVEL_ERROR, message);
}

void warning(const std::string& message) {
  report_message(LEVEL_WARNING, message);
}

// Fresh entries with the same values, each put at the front (so reversed),
// count 1. A source list never holds a value twice, so no entry of the copy
// needs a duplicate test.
wl* copy_word_list(const wl* source, int kind) {
  wl* head = nullptr;
  for (const wl* e = source; e != nullptr; e = e->next) {
    wl* copy = alloc_wl();
    copy->value = e->value;
    copy->count = 1;
    copy->kind = static_cast<int16_t>(kind);
    copy->next = head;
    head = copy;
  }
  return head;
}

nl* copy_number_list(const nl* source) {
  nl* head = nullptr;
  for (const nl* e = source; e != nullptr; e = e->next) {
    nl* copy = alloc_nl();
    copy->value = e->value;
    copy->count = 1;
    copy->next = head;
    head = copy;
  }
  return head;
}

// Clearing the flags is what lifts the range. The -1000 and 1000 are only what the unused bounds
// then hold, since a bound is read only when its flag is set.
void clear_range(def_fld* def) {
  def->min_set = def->max_set = 0;
  def->range_min = -1000.0f;
  def->range_max = 1000.0f;
}

bool has_bounds(const def_fld* def) {
  return def->min_set == 1 || def->max_set == 1;
}

// intersect_words and intersect_strings on one pair of lists.
int32_t intersect_text_lists(int16_t acc_ok, wl** acc_list, const wl* d_list,
                             int kind) {
  // A null list means that no values are listed, so the type is unrestricted. Hence the order
  // here: without a list in d, acc keeps its own; without one in acc, d's is copied whole; only
  // two real lists are compared.
  if (acc_ok == 0) return kTypeNotAllowed;
  if (d_list == nullptr) return kUnrestricted;
  if (*acc_list == nullptr) {
    *acc_list = copy_word_list(d_list, kind);
    return kUnrestricted;
  }
  int32_t left = 0;
  wl* previous = nullptr;
  for (wl* e = *acc_list; e != nullptr;) {
    if (is_listed_word(d_list, e->value)) {
      ++left;
      previous = e;
      e = e->next;
    } else {
      // previous stays put, because the entry before the gap is still the last one kept. For red,
      // green against green, blue, red goes while previous is null, then green is kept and left
      // ends at 1.
      e = unlink_word(acc_list, e, previous);
    }
  }
  return left;
}

// Removes from acc's number list every value that keep rejects.
template <typename Keep>
int32_t filter_numbers(def_fld* acc, Keep keep) {
  int32_t left = 0;
  nl* previous = nullptr;
  for (nl* e = acc->allowed_numbers; e != nullptr;) {
    if (keep(e->value)) {
      ++left;
      previous = e;
      e = e->next;
    } else {
      e = unlink_number(&acc->allowed_numbers, e, previous);
    }
  }
  return left;
}

}  // namespace

def_fld* copy_definition(const def_fld* source) {
  def_fld* copy = alloc_def_fld();
  copy->position = 0;
  copy->word_ok = source->word_ok;
  copy->string_ok = source->string_ok;
  copy->number_ok = source->number_ok;
  copy->min_set = source->min_set;
  copy->max_set = source->max_set;
  copy->range_min = source->range_min;
  copy->range_max = source->range_max;
  copy->allowed_words = copy_word_list(source->allowed_words, TK_WORD);
  copy->allowed_strings = copy_word_list(source->allowed_strings, TK_STRING);
  copy->allowed_numbers = copy_number_list(source->allowed_numbers);
  return copy;
}

def_fld* copy_field_definition(const char* relation, int32_t position) {
  def_rel* definition = require_def_rel(relation);
  if (definition == nullptr) return nullptr;
  def_fld* field = find_field_of(definition, position);
  // Callers get a copy because the intersections write into acc, while the relation's own
  // definition has to stay unchanged.
  return field == nullptr ? nullptr : copy_definition(field);
}

void check_variable_field(int mode, const char* relation, const char* variable,
                          def_fld* acc, int32_t position) {
  def_rel* definition = require_def_rel(relation);
  if (definition == nullptr || acc == nullptr) return;
  const def_fld* d = find_field_of(definition, position);
  if (d == nullptr) return;
  // With no type in common there are no values to count, so this finding ends the check. The mode
  // sets its severity: a warning for kLhsOccurrence, otherwise an error.
  if (intersect_types(acc, d) == 0) {
    if (mode == kLhsOccurrence)
      warning(format_text(
          "Due to the inconsistency of the field definitions, this rule MAY "
          "NOT fire. Variable <%.40s> has incompatible type definitions.",
          variable));
    else
      error(format_text("variable <%.40s> has incompatible type definitions.",
                        variable));
    return;
  }
  bool learn = settings.add_rule_values != 0;
  // Sum of the values left over the three types. The tests for > 0 keep out kTypeNotAllowed (-1),
  // and a single kUnrestricted (1000) lifts the sum clear of 0 and 1, so neither closing warning
  // follows. Words 1, strings -1 and numbers -1 give a total of 1.
  int64_t total = 0;
  int32_t words = intersect_words(acc, d);
  if (words == 0 && !learn)
    error(format_text(
        "Variable <%.40s> used in fields whose ALLOWED_WORDS definitions have "
        "no common values.",
        variable));
  if (words > 0) total += words;
  int32_t strings = intersect_strings(acc, d);
  if (strings == 0 && !learn)
    error(format_text(
        "Variable <%.40s> used in arguments whose ALLOWED_STRINGS definitions "
        "have no common values.",
        variable));
  if (strings > 0) total += strings;
  // intersect_numbers reports its own errors and does not look at learn, so the result is only
  // added here.
  int32_t numbers = intersect_numbers(variable, acc, d);
  if (numbers > 0) total += numbers;
  if (total == 0 && mode == kLhsOccurrence)
    warning(format_text(
        "Due to the inconsistency of the field defintions, this rule MAY NOT "
        "fire.  Variable <%.40s> has no common allowed values.",
        variable));
  if (total == 1)
    warning(format_text(
        "Field definitions allow variable <%.40s> only one possible value.",
        variable));
}

// Returns 1 when at least one type is allowed by both. There is no early return, because each type
// that d lacks must still be switched off in acc along with its list. Flags only go from 1 to 0,
// so d cannot add a type.
int intersect_types(def_fld* acc, const def_fld* d) {
  int result = 0;
  if (acc->word_ok == 1) {
    if (d->word_ok == 1) {
      result = 1;
    } else {
      acc->word_ok = 0;
      release_wl_list(acc->allowed_words);
      acc->allowed_words = nullptr;
    }
  }
  if (acc->string_ok == 1) {
    if (d->string_ok == 1) {
      result = 1;
    } else {
      acc->string_ok = 0;
      release_wl_list(acc->allowed_strings);
      acc->allowed_strings = nullptr;
    }
  }
  if (acc->number_ok == 1) {
    if (d->number_ok == 1) {
      result = 1;
    } else {
      acc->number_ok = 0;
      release_nl_list(acc->allowed_numbers);
      acc->allowed_numbers = nullptr;
      clear_range(acc);
    }
  }
  return result;
}

int32_t intersect_words(def_fld* acc, const def_fld* d) {
  return intersect_text_lists(acc->word_ok, &acc->allowed_words,
                              d->allowed_words, TK_WORD);
}

int32_t intersect_strings(def_fld* acc, const def_fld* d) {
  return intersect_text_lists(acc->string_ok, &acc->allowed_strings,
                              d->allowed_strings, TK_STRING);
}

int32_t intersect_numbers(const char* variable, def_fld* acc,
                          const def_fld* d) {
  if (acc->number_ok == 0) return kTypeNotAllowed;
  // Lists are compared when neither side has bounds, ranges when neither has a list, and a mix
  // goes to intersect_list_with_range. So 1, 2, 3 against the range 2 to 10 takes the last way and
  // leaves 2 values.
  if (!has_bounds(acc) && !has_bounds(d)) {
    int32_t left = intersect_number_lists(acc, d);
    if (left == 0)
      error(format_text(
          "Variable <%.40s> used in fields whose ALLOWED_NUMBERS definitions "
          "have no common values.",
          variable));
    return left;
  }
  if (acc->allowed_numbers == nullptr && d->allowed_numbers == nullptr) {
    int32_t left = intersect_ranges(acc, d);
    if (left == 0)
      error(format_text(
          "Variable <%.40s> used in fields/arguments whose RANGE definitions "
          "do not overlap.",
          variable));
    return left;
  }
  // An empty result here brings no message of its own; the 0 reaches the caller's total.
  return intersect_list_with_range(acc, d);
}

int32_t intersect_number_lists(def_fld* acc, const def_fld* d) {
  if (d->allowed_numbers == nullptr) return kUnrestricted;
  if (acc->allowed_numbers == nullptr) {
    acc->allowed_numbers = copy_number_list(d->allowed_numbers);
    return kUnrestricted;
  }
  const nl* wanted = d->allowed_numbers;
  return filter_numbers(
      acc, [wanted](float v) { return is_listed_number(wanted, v) != 0; });
}

int32_t intersect_ranges(def_fld* acc, const def_fld* d) {
  // An open side takes d's bound as it is; otherwise the tighter bound wins. 0 to 10 with 5 to 20
  // becomes 5 to 10.
  if (d->min_set == 1) {
    if (acc->min_set == 0) {
      acc->min_set = 1;
      acc->range_min = d->range_min;
    } else {
      acc->range_min = std::max(acc->range_min, d->range_min);
    }
  }
  if (d->max_set == 1) {
    if (acc->max_set == 0) {
      acc->max_set = 1;
      acc->range_max = d->range_max;
    } else {
      acc->range_max = std::min(acc->range_max, d->range_max);
    }
  }
  // Only a range closed on both sides can be found empty or down to one value. 0 to 5 with 5 to 10
  // meets at 5 and returns 1; with 6 to 10 the minimum 6 exceeds the maximum 5, which returns 0.
  if (acc->min_set == 1 && acc->max_set == 1) {
    if (acc->range_max < acc->range_min) {
      // An empty range stays empty, so every later bounded place reports.
      acc->range_max = -1000.0f;
      acc->range_min = 1000.0f;
      return 0;
    }
    if (acc->range_max == acc->range_min) return 1;
  }
  return kUnrestricted;
}

int32_t intersect_list_with_range(def_fld* acc, const def_fld* d) {
  if (acc->allowed_numbers != nullptr) {
    if (!has_bounds(d)) return kUnrestricted;
    return filter_numbers(
        acc, [d](float v) { return value_in_range(v, d) != 0; });
  }
  // intersect_numbers comes here only when at least one side has a list, so with none in acc the
  // list is d's.
  if (!has_bounds(acc)) {
    acc->allowed_numbers = copy_number_list(d->allowed_numbers);
    return kUnrestricted;
  }
  int32_t inserted = 0;
  for (const nl* e = d->allowed_numbers; e != nullptr; e = e->next) {
    if (!value_in_range(e->value, acc)) continue;
    nl* copy = alloc_nl();
    copy->value = e->value;
    copy->count = 1;
    copy->next = acc->allowed_numbers;
    acc->allowed_numbers = copy;
    ++inserted;
  }
  clear_range(acc);
  return inserted;
}

int value_in_range(double value, const def_fld* def) {
  // The bounds are 32-bit floats, so value is rounded the same way first. Unrounded, 0.1 is
  // slightly less than 0.1f and would fall below a minimum of 0.1f. Both bounds are inclusive, and
  // NaN passes, since it compares neither less nor greater.
  float v = round_to_float(value);
  if (def->min_set == 1 && v < def->range_min) return 0;
  if (def->max_set == 1 && v > def->range_max) return 0;
  return 1;
}
