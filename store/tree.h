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

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "store/symbol.h"

// The names of a tree in ascending byte-wise order, for finding a new
// name's neighbours: sorted runs of at most kRun entries, each entry with
// the first 8 bytes of its name, so that most comparisons read neither the
// name nor its record, and a search touches a few contiguous blocks.
class OrderedIndex {
 public:
  struct Neighbours {
    void* predecessor;  // the greatest name below the new one, or null
    void* successor;    // the least name above it, or null
  };

  bool empty() const { return runs_.empty(); }
  void clear() { runs_.clear(); }

  // Adds a name greater than every name in the index.
  void append(std::string_view name, void* record) {
    if (runs_.empty() || runs_.back().entries.size() >= kRun / 2) {
      runs_.emplace_back();
      runs_.back().entries.reserve(kRun + 1);
    }
    runs_.back().entries.push_back(entry_of(name, record));
    runs_.back().last = runs_.back().entries.back();
  }

  // Adds a name not in the index yet and returns its neighbours.
  Neighbours insert(std::string_view name, void* record) {
    Entry entry = entry_of(name, record);
    if (runs_.empty() || less(runs_.back().last, entry)) {
      void* predecessor = runs_.empty() ? nullptr : runs_.back().last.record;
      append(name, record);
      return {predecessor, nullptr};
    }
    // The first run whose last name is above the new one.
    size_t low = 0, high = runs_.size() - 1;
    while (low < high) {
      size_t mid = (low + high) / 2;
      if (less(runs_[mid].last, entry))
        low = mid + 1;
      else
        high = mid;
    }
    Run& run = runs_[low];
    auto at = std::lower_bound(run.entries.begin(), run.entries.end(), entry,
                               [](const Entry& a, const Entry& b) { return less(a, b); });
    Neighbours around;
    around.successor = at->record;
    if (at != run.entries.begin())
      around.predecessor = std::prev(at)->record;
    else
      around.predecessor = low > 0 ? runs_[low - 1].last.record : nullptr;
    run.entries.insert(at, entry);
    if (run.entries.size() > kRun) split(low);
    return around;
  }

 private:
  static constexpr size_t kRun = 128;

  struct Entry {
    uint64_t prefix;  // bytes 0-7 of the name, big-endian, zero-padded
    const char* name;
    void* record;
  };
  struct Run {
    Entry last;  // the run's greatest name (a copy)
    std::vector<Entry> entries;
  };

  static uint64_t big_endian(const char* bytes, size_t count) {
    uint64_t value = 0;
    if (count >= 8) {
      std::memcpy(&value, bytes, 8);
      if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
      return value;
    }
    // Shorter names fill the high bytes; the shift stays below 64 bits.
    for (size_t i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return count == 0 ? 0 : value << (8 * (8 - count));
  }

  static Entry entry_of(std::string_view name, void* record) {
    return {big_endian(name.data(), name.size()), name.data(), record};
  }

  // Byte-wise order. Names hold no NUL, so a zero-padded prefix orders a
  // name before its extensions; equal prefixes of 8 bytes leave the rest of
  // the names to decide.
  static bool less(const Entry& a, const Entry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if ((a.prefix & 0xff) == 0) return false;  // both names end within 8 bytes: equal
    return std::strcmp(a.name + 8, b.name + 8) < 0;
  }

  void split(size_t at) {
    Run upper;
    std::vector<Entry>& entries = runs_[at].entries;
    upper.entries.reserve(kRun + 1);
    upper.entries.assign(entries.begin() + static_cast<std::ptrdiff_t>(entries.size() / 2),
                         entries.end());
    entries.resize(entries.size() / 2);
    upper.last = runs_[at].last;
    runs_[at].last = entries.back();
    runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(at) + 1, std::move(upper));
  }

  std::vector<Run> runs_;
};

template <typename T>
class NameTree {
 public:
  T* root() const { return root_; }
  bool empty() const { return root_ == nullptr; }

  T* find(const char* name) const {
    if (slots_.empty()) return nullptr;
    size_t hash = name_hash(name, std::strlen(name));
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.node == nullptr) return nullptr;
      if (slot.hash == hash && (slot.node->name == name || std::strcmp(slot.node->name, name) == 0))
        return slot.node;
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
    add_slot(name_hash(key.data(), key.size()), node);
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
  // The text hash of length bytes of name (all up to its terminator), taken
  // from the symbol when name is a symbol's own text.
  static size_t name_hash(const char* name, size_t length) {
    const symbol* sym = own_symbol(name);
    if (sym != nullptr && sym->length == length) return sym->hash;
    return text_hash(name, length);
  }

  // Insertion searches longer than this switch the tree to its ordered index.
  static constexpr int kMaxWalk = 32;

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
    in_order([this](T* t) { index_.append(t->name, t); });
    ordered_ = true;
    return false;
  }

  // The new leaf's parent is its in-order predecessor when that has no right
  // child, otherwise its successor (whose left is then free).
  void hang_by_index(std::string_view key, T* node) {
    OrderedIndex::Neighbours around = index_.insert(key, node);
    T* pred = static_cast<T*>(around.predecessor);
    T* next = static_cast<T*>(around.successor);
    if (next == nullptr || (pred != nullptr && pred->right == nullptr))
      pred->right = node;
    else
      next->left = node;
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
  OrderedIndex index_;  // built once walks grow long
  bool ordered_ = false;
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

#endif  // NOLT_STORE_TREE_H_
