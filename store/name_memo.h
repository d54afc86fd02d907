// The records a lookup in a NameTree found under their own name texts,
// remembered by name pointer, so that asking again for a name that a rule
// base uses over and over costs one compare. A remembered answer holds
// while the tree has the root it had when it was found: records leave a
// tree only when the whole tree is released (and whoever releases it clears
// the memo, as the run reset does), and adding a record leaves every other
// name's record as it is.
#ifndef NOLT_STORE_NAME_MEMO_H_
#define NOLT_STORE_NAME_MEMO_H_

#include <cstddef>
#include <cstdint>

#include "store/tree.h"

template <typename T>
class NameMemo {
 public:
  // What tree.find(name) gives.
  T* find(const NameTree<T>& tree, const char* name) {
    const Slot& slot = slot_[slot_of(name)];
    if (slot.name == name && name != nullptr && tree.first_record() == root_) return slot.record;
    return find_and_keep(tree, name);
  }

  void clear() { *this = NameMemo(); }

 private:
  static constexpr size_t kSlots = 64;
  struct Slot {
    const char* name = nullptr;
    T* record = nullptr;
  };

  static size_t slot_of(const char* name) {
    auto bits = reinterpret_cast<uintptr_t>(name);
    return static_cast<size_t>((bits >> 3) ^ (bits >> 9)) & (kSlots - 1);
  }

  // Out of line, so that the remembered path stays short. Only a record
  // found under its own name text is kept: another text of the same name
  // is a different pointer.
  [[gnu::noinline]] T* find_and_keep(const NameTree<T>& tree, const char* name) {
    if (tree.first_record() != root_) {
      clear();
      root_ = tree.first_record();
    }
    T* found = tree.find(name);
    if (found != nullptr && found->name == name) slot_[slot_of(name)] = Slot{name, found};
    return found;
  }

  Slot slot_[kSlots];
  const T* root_ = nullptr;
};

#endif  // NOLT_STORE_NAME_MEMO_H_
