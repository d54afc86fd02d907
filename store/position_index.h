// An index by position beside long lists of position records (def_fld,
// fld), one per owner record, so that a lookup in a long list does not walk
// it. An owner's index is valid while its remembered head is the list's
// head; short lists are searched directly. Owners released by the run reset
// may come back at the same addresses, so the reset must call clear().
#ifndef NOLT_STORE_POSITION_INDEX_H_
#define NOLT_STORE_POSITION_INDEX_H_

#include <cstdint>
#include <unordered_map>

template <typename Owner, typename Node>
class PositionIndex {
 public:
  // Lists longer than threshold records are indexed.
  explicit PositionIndex(int threshold) : threshold_(threshold) {}

  // The first record of owner's list at position, or nullptr.
  Node* find(const Owner* owner, Node* list, int32_t position) {
    auto it = indexes_.find(owner);
    if (it == indexes_.end()) {
      int length = 0;
      for (Node* n = list; n != nullptr; n = n->next) {
        if (n->position == position) return n;
        if (++length > threshold_) break;
      }
      if (length <= threshold_) return nullptr;
      it = indexes_.emplace(owner, Entry()).first;
      build(it->second, list);
    } else if (it->second.head != list) {
      build(it->second, list);
    }
    auto found = it->second.by_position.find(position);
    return found == it->second.by_position.end() ? nullptr : found->second;
  }

  // Takes in node, just put at the front of owner's list.
  void note_front(const Owner* owner, Node* node) {
    auto it = indexes_.find(owner);
    if (it == indexes_.end() || it->second.head != node->next) return;
    it->second.head = node;
    it->second.by_position[node->position] = node;
  }

  void clear() { indexes_.clear(); }

 private:
  struct Entry {
    Node* head = nullptr;
    std::unordered_map<int32_t, Node*> by_position;
  };

  static void build(Entry& entry, Node* list) {
    entry.by_position.clear();
    entry.head = list;
    for (Node* n = list; n != nullptr; n = n->next)
      entry.by_position.emplace(n->position, n);  // keeps the first
  }

  int threshold_;
  std::unordered_map<const Owner*, Entry> indexes_;
};

#endif  // NOLT_STORE_POSITION_INDEX_H_
