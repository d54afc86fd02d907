// An unbalanced binary search tree of named records, ordered byte-wise by
// name. A hash table beside it answers find() without walking the tree. New
// leaves hang where a plain insertion search ends; once such a search grows
// long (names arriving in sorted order make the tree a chain), an ordered
// index is built that finds the place a new leaf hangs from in O(log n), so
// the tree keeps exactly the shape that plain insertion gives it at a bounded
// cost per name. Walks use an explicit stack, so a chain of any length is
// safe.
#ifndef NOLT_STORE_TREE_H_
#define NOLT_STORE_TREE_H_

#include <cstddef>
#include <cstring>
#include <iterator>
#include <map>
#include <string_view>
#include <vector>

#include "store/symbol.h"

template <typename T>
class NameTree {
 public:
  T* root() const { return root_; }
  bool empty() const { return root_ == nullptr; }

  T* find(const char* name) const {
    if (slots_.empty()) return nullptr;
    size_t hash = text_hash(name, std::strlen(name));
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.node == nullptr) return nullptr;
      if (slot.hash == hash && std::strcmp(slot.node->name, name) == 0) return slot.node;
    }
  }

  // Hangs a record (whose name is not in the tree yet) where an insertion
  // search for its name ends.
  void insert(T* node) {
    std::string_view key(node->name, std::strlen(node->name));
    node->left = node->right = nullptr;
    if (root_ == nullptr)
      root_ = node;
    else if (ordered_ || !hang_by_walk(node))
      hang_by_index(key, node);
    add_slot(text_hash(key.data(), key.size()), node);
  }

  // Visits every record in ascending name order.
  template <typename F>
  void in_order(F visit) const {
    std::vector<T*> stack;
    T* node = root_;
    while (node != nullptr || !stack.empty()) {
      while (node != nullptr) {
        stack.push_back(node);
        node = node->left;
      }
      node = stack.back();
      stack.pop_back();
      T* right = node->right;
      visit(node);
      node = right;
    }
  }

  // Visits a record before its left and then its right subtree.
  template <typename F>
  void pre_order(F visit) const {
    std::vector<T*> stack;
    if (root_ != nullptr) stack.push_back(root_);
    while (!stack.empty()) {
      T* node = stack.back();
      stack.pop_back();
      if (node->right != nullptr) stack.push_back(node->right);
      if (node->left != nullptr) stack.push_back(node->left);
      visit(node);
    }
  }

  // Visits the left subtree, the right subtree, then the record; the visit
  // may release the record. Empties the tree.
  template <typename F>
  void release(F visit) {
    std::vector<std::pair<T*, bool>> stack;
    if (root_ != nullptr) stack.push_back({root_, false});
    while (!stack.empty()) {
      auto [node, expanded] = stack.back();
      if (expanded) {
        stack.pop_back();
        visit(node);
        continue;
      }
      stack.back().second = true;
      if (node->right != nullptr) stack.push_back({node->right, false});
      if (node->left != nullptr) stack.push_back({node->left, false});
    }
    root_ = nullptr;
    index_.clear();
    ordered_ = false;
    slots_.clear();
    count_ = 0;
  }

 private:
  // Insertion searches longer than this switch the tree to its ordered index.
  static constexpr int kMaxWalk = 96;

  // Hangs node by a plain insertion search when that ends within kMaxWalk
  // steps; otherwise builds the ordered index (for the tree without node)
  // and returns false.
  bool hang_by_walk(T* node) {
    T* parent = root_;
    for (int depth = 0; depth < kMaxWalk; ++depth) {
      bool less = std::strcmp(node->name, parent->name) < 0;
      T*& child = less ? parent->left : parent->right;
      if (child == nullptr) {
        child = node;
        return true;
      }
      parent = child;
    }
    in_order([this](T* t) { index_.emplace_hint(index_.end(), t->name, t); });
    ordered_ = true;
    return false;
  }

  // The new leaf's parent is its in-order predecessor when that has no right
  // child, otherwise its successor (whose left is then free).
  void hang_by_index(std::string_view key, T* node) {
    // Names in ascending order, the usual reason for the index: the new
    // leaf hangs right of the largest name, which never has a right child.
    if (!index_.empty()) {
      auto last = std::prev(index_.end());
      if (last->first < key) {
        last->second->right = node;
        index_.emplace_hint(index_.end(), key, node);
        return;
      }
    }
    auto next = index_.lower_bound(key);
    T* pred = next == index_.begin() ? nullptr : std::prev(next)->second;
    if (pred != nullptr && pred->right == nullptr)
      pred->right = node;
    else
      next->second->left = node;
    index_.emplace_hint(next, key, node);
  }

  // One cell of the open-addressing hash table; node is null when free.
  struct Slot {
    size_t hash = 0;
    T* node = nullptr;
  };

  // Adds a node, keeping the table at most three quarters full.
  void add_slot(size_t hash, T* node) {
    if (4 * (count_ + 1) > 3 * slots_.size()) {
      std::vector<Slot> old(slots_.empty() ? 16 : 2 * slots_.size());
      old.swap(slots_);
      for (const Slot& slot : old)
        if (slot.node != nullptr) place(slot);
    }
    place(Slot{hash, node});
    ++count_;
  }

  void place(const Slot& entry) {
    size_t mask = slots_.size() - 1;
    size_t i = entry.hash & mask;
    while (slots_[i].node != nullptr) i = (i + 1) & mask;
    slots_[i] = entry;
  }

  T* root_ = nullptr;
  std::map<std::string_view, T*> index_;  // built once walks grow long
  bool ordered_ = false;
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

#endif  // NOLT_STORE_TREE_H_
