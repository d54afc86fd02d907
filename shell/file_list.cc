/*
 * Edits an ordered table of fixed-size name slots in place, keeping the used slots packed at the
 * front and zeroing the one that a removal frees. Each operation checks the count and its argument
 * before it writes, so a false result leaves the table as it was. Removing and moving shift whole
 * slots by one, which keeps the other names in their order.
 */
#include "shell/file_list.h"

#include <cstring>

namespace {

bool valid(const FileTable& list, int index) {
  return list.count >= 0 && list.count <= kMaxFiles && index >= 0 &&
         index < list.count;
}

void copy_entry(FileTable& list, int to, int from) {
  std::memcpy(list.names[to], list.names[from], sizeof(list.names[to]));
}

}  // namespace

bool file_list_add(FileTable& list, std::string_view name) {
  if (list.count < 0 || list.count >= kMaxFiles || name.empty() ||
      name.size() > static_cast<size_t>(kMaxFileNameLength))
    return false;
  char* slot = list.names[list.count];
  std::memset(slot, 0, sizeof(list.names[0]));
  std::memcpy(slot, name.data(), name.size());
  ++list.count;
  return true;
}

bool file_list_remove(FileTable& list, int index) {
  if (!valid(list, index)) return false;
  for (int i = index; i + 1 < list.count; ++i) copy_entry(list, i, i + 1);
  --list.count;
  std::memset(list.names[list.count], 0, sizeof(list.names[0]));
  return true;
}

bool file_list_move_to_top(FileTable& list, int index) {
  if (!valid(list, index)) return false;
  char moved[sizeof(list.names[0])];
  std::memcpy(moved, list.names[index], sizeof(moved));
  // Runs downwards so that each slot is copied before it is overwritten: for index 2, slot 1 goes
  // to 2, then 0 to 1.
  for (int i = index; i > 0; --i) copy_entry(list, i, i - 1);
  std::memcpy(list.names[0], moved, sizeof(moved));
  return true;
}

bool file_list_move_to_bottom(FileTable& list, int index) {
  if (!valid(list, index)) return false;
  char moved[sizeof(list.names[0])];
  std::memcpy(moved, list.names[index], sizeof(moved));
  for (int i = index; i + 1 < list.count; ++i) copy_entry(list, i, i + 1);
  std::memcpy(list.names[list.count - 1], moved, sizeof(moved));
  return true;
}
