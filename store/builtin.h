// The rule language's built-in function names.
#ifndef NOLT_STORE_BUILTIN_H_
#define NOLT_STORE_BUILTIN_H_

#include <cstdint>

// 1 when name is a built-in function name (case-sensitive, lower case).
// The first call builds the letter tree (its nodes come from the counted
// allocator with the label "new_letter"; a refused node ends the process
// with "Out of memory.").
int is_builtin(const char* name);

// The table: 81 rows of upper-case names with codes 1 to 81, in
// table order.
constexpr int kBuiltinCount = 81;
struct BuiltinRow {
  const char* name;
  int16_t code;
};
extern const BuiltinRow kBuiltinTable[kBuiltinCount];

#endif  // NOLT_STORE_BUILTIN_H_
