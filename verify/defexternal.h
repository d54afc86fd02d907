// The defexternal reader: declarations of external functions, their true
// name, the relations they assert and retract, their argument counts,
// return types and argument definitions.
#ifndef NOLT_VERIFY_DEFEXTERNAL_H_
#define NOLT_VERIFY_DEFEXTERNAL_H_

#include <cstdint>

#include "store/tree.h"

struct def_ex;
struct def_fld;

// Reads a defexternal after "(" and the keyword. Returns 0 (read through
// its closing parenthesis), -1 (name missing, construct skipped) or RESYNC.
int16_t parse_defexternal();

// Find-or-insert by name; a new record has its defaults and the current
// file. The record becomes the current external definition.
def_ex* enter_def_ex(NameTree<def_ex>& tree, const char* name);
// The definition of that name, or nullptr.
def_ex* find_def_ex(const NameTree<def_ex>& tree, const char* name);
// The record last entered by enter_def_ex, or nullptr.
def_ex* current_def_ex();

// The first argument definition of that position in definition's args, or
// nullptr; long lists are searched through an index.
def_fld* find_argument(const def_ex* definition, int32_t position);

// Forgets the current definition and the argument indexes; part of the run
// reset.
void reset_defexternal_reader();

// Reads "(argument P ATTRIBUTE...)" after its keyword into definition's args.
// Returns 0, -1 or RESYNC (callers ignore it).
int16_t parse_argument_definition(def_ex* definition);

#endif  // NOLT_VERIFY_DEFEXTERNAL_H_
