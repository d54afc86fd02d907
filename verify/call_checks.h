// Checks of external function calls against their defexternal definitions:
// literal arguments, variables passed as arguments and argument counts.
#ifndef NOLT_VERIFY_CALL_CHECKS_H_
#define NOLT_VERIFY_CALL_CHECKS_H_

#include <cstdint>

struct def_ex;
struct def_fld;

// The function's definition; when there is none, enters a placeholder with
// the Warning "External function <...> used prior to its definition." and
// returns nullptr.
def_ex* require_def_ex(const char* name);

// Checks one literal argument (kind TK_WORD, TK_NUMBER or TK_STRING; other
// kinds are ignored) at argument position (from 1) against its definition.
void check_argument_value(const char* name, int kind, int32_t position,
                          const char* text);

// A new accumulated definition copied from the argument's definition, or
// nullptr when the function or the argument has none. Owned by the caller.
def_fld* copy_argument_definition(const char* name, int32_t position);

// Narrows a variable's accumulated definition by the argument's definition
// and reports conflicts. mode 2: call on the left-hand side; 1: right-hand.
void check_variable_argument(const char* name, const char* variable,
                             def_fld* accumulated, int32_t position, int mode);

// The end-of-call check (verifying only): an argument count outside the
// definition's bounds gives "Number of arguments mismatch" and the expected
// bounds; a function without definition gives the used-prior Warning.
void check_argument_count(const char* name, int32_t count);

#endif  // NOLT_VERIFY_CALL_CHECKS_H_
