// The checks of a traced fact against the definition of its relation: field
// counts, value types, allowed values and ranges. Findings are messages
// only; they name the fact by its number and show it whole.
#ifndef NOLT_TRACE_FACT_CHECKS_H_
#define NOLT_TRACE_FACT_CHECKS_H_

#include <string_view>

#include "store/records.h"

// Checks fact (of relation_name) against knowledge_base.relation_definitions.
void check_traced_fact(const fact_list* fact, const char* relation_name);

// The field checks of a fact whose counts passed.
void check_traced_fields(const fact_list* fact, def_rel* definition,
                         const char* relation_name);

// Shows the fact as "(name  value  value)".
void print_traced_fact(const fact_list* fact, const char* relation_name);

// A traced value's type, from its text alone.
enum class ValueType { kWord, kString, kNumber };
ValueType traced_value_type(std::string_view text);

// The value of a NUMBER text: its decimal prefix (sign, digits, fraction,
// exponent) rounded to a 32-bit float; beyond the float range it becomes
// plus or minus infinity.
float traced_number_value(std::string_view text);

#endif  // NOLT_TRACE_FACT_CHECKS_H_
