// An unbalanced binary search tree of named records, ordered byte-wise by
// name, with an ordered index beside it. The index finds a name, and the
// place a new leaf hangs from, without walking the tree, so names arriving in
// sorted order (which make the tree a chain) still cost O(log n) each, while
// the tree keeps exactly the shape that plain insertion gives it. Walks use an
// explicit stack, so a chain of any length is safe.
#ifndef NOLT_STORE_TREE_H_
#define NOLT_STORE_TREE_H_

#include <cstring>
#include <iterator>
#include <map>
#include <string_view>
#include <vector>

template <typename T>
class NameTree {
 public:
  T* root() const { return root_; }
  bool empty() const { return root_ == nullptr; }

  T* find(const char* name) const {
    auto it = index_.find(std::string_view(name, std::strlen(name)));
    return it == index_.end() ? nullptr : it->second;
  }

  // Hangs a record (whose name is not in the tree yet) where an insertion
  // search for its name ends.
  void insert(T* node) {
    std::string_view key(node->name, std::strlen(node->name));
    node->left = node->right = nullptr;
    auto next = index_.lower_bound(key);
    if (root_ == nullptr) {
      root_ = node;
    } else {
      // The new leaf's parent is its in-order predecessor when that has no
      // right child, otherwise its successor (whose left is then free).
      T* pred = next == index_.begin() ? nullptr : std::prev(next)->second;
      if (pred != nullptr && pred->right == nullptr)
        pred->right = node;
      else
        next->second->left = node;
    }
    index_.emplace_hint(next, key, node);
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
  }

 private:
  T* root_ = nullptr;
  std::map<std::string_view, T*> index_;
};

#endif  // NOLT_STORE_TREE_H_
