// The accumulated definition of a single-field variable: the intersection
// of the definitions of every field (or argument) where it occurs, with the
// findings when those places cannot agree on a value.
#ifndef NOLT_VERIFY_VARIABLE_CHECKS_H_
#define NOLT_VERIFY_VARIABLE_CHECKS_H_

#include <cstdint>

#include "store/records.h"

// Modes of check_variable_field.
constexpr int kRhsOccurrence = 1;
constexpr int kLhsOccurrence = 2;

// Results of the intersections besides a count of values left.
constexpr int32_t kTypeNotAllowed = -1;
constexpr int32_t kUnrestricted = 1000;

// A fresh accumulated definition copied from the field's definition, or
// nullptr (no definition; a placeholder may have been entered).
def_fld* copy_field_definition(const char* relation, int32_t position);

// A copy of any definition: flags and bounds, fresh lists with the same
// values (reversed, counts 1), position 0.
def_fld* copy_definition(const def_fld* source);

// Narrows acc by the definition of the field at position and reports.
void check_variable_field(int mode, const char* relation, const char* variable,
                          def_fld* acc, int32_t position);

// Each narrows acc in place by d.
int intersect_types(def_fld* acc, const def_fld* d);
int32_t intersect_words(def_fld* acc, const def_fld* d);
int32_t intersect_strings(def_fld* acc, const def_fld* d);
int32_t intersect_numbers(const char* variable, def_fld* acc, const def_fld* d);
int32_t intersect_number_lists(def_fld* acc, const def_fld* d);
int32_t intersect_ranges(def_fld* acc, const def_fld* d);
int32_t intersect_list_with_range(def_fld* acc, const def_fld* d);

// 1 when value (as a 32-bit float) lies within def's bounds in force.
int value_in_range(double value, const def_fld* def);

#endif  // NOLT_VERIFY_VARIABLE_CHECKS_H_
