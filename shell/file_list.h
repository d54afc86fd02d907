// The order rules of the shell's list of rule files: entries 0 to count - 1
// hold names, without holes.
#ifndef NOLT_SHELL_FILE_LIST_H_
#define NOLT_SHELL_FILE_LIST_H_

#include <string_view>

#include "nolt.h"

// Appends a name of 1 to 39 characters; false when the list is full or the
// name does not fit.
bool file_list_add(FileTable& list, std::string_view name);
// Deletes entry index (0 first); the names below move up.
bool file_list_remove(FileTable& list, int index);
// Moves entry index to the first place; the names above move down.
bool file_list_move_to_top(FileTable& list, int index);
// Moves entry index to the last place; the names below move up.
bool file_list_move_to_bottom(FileTable& list, int index);

#endif  // NOLT_SHELL_FILE_LIST_H_
