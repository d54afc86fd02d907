// An unbalanced binary search tree of named records, ordered byte-wise by
// name, with exactly the shape that plain insertion gives it. A hash table
// beside it answers find() without walking the tree. Insertion does not
// search for the new record's place, which costs a wait for memory per level
// in a large tree: records queue with their sort keys, and the next walk
// sorts them into the tree's name order. Their links follow from that order
// and the order they came in, since the tree that plain insertion builds is
// the one in which every record came before the records below it. So a
// record costs a constant at insertion and its share of one sort when the
// tree is next walked. Walks use an explicit stack, so a chain of any length
// is safe.
#ifndef NOLT_STORE_TREE_H_
#define NOLT_STORE_TREE_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "store/alloc.h"
#include "store/symbol.h"

// Asks for the cache line holding address. The compiler takes a function
// that only prefetches for one without effects and drops calls to it, so
// this and every function built on it alone are always inlined.
[[gnu::always_inline]] inline void fetch_line(const void* address) {
  __builtin_prefetch(address);
}

template <typename T>
class NameTree {
  // A record with its sort key. Its first 8 name bytes as a big-endian key
  // decide most comparisons without reading the name; its rank, the order
  // it came in, is below the ranks of every record under it in the tree.
  struct Placed {
    uint64_t prefix;  // bytes 0-7 of the name, big-endian, zero-padded
    T* node;
    uint64_t rank;
  };

 public:
  NameTree() = default;
  NameTree(const NameTree&) = delete;
  NameTree& operator=(const NameTree&) = delete;
  ~NameTree() { free_table(slots_, capacity_ * sizeof(Slot)); }

  // The root with every link below it in place.
  T* root() const {
    settle_links();
    return root_;
  }
  // The record inserted first, which is the root until the tree is emptied:
  // for telling cheaply whether it was. Links are followed from root().
  const T* first_record() const { return root_; }
  bool empty() const { return root_ == nullptr; }

  T* find(const char* name) const {
    if (capacity_ == 0) return nullptr;
    size_t hash = name_hash(name, std::strlen(name));
    size_t mask = capacity_ - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.node == nullptr) return nullptr;
      if (slot.hash == hash && (slot.node->name == name || std::strcmp(slot.node->name, name) == 0))
        return slot.node;
    }
  }

  // Adds a record whose name is not in the tree yet. It takes its place
  // (where an insertion search for its name would end) at the next walk.
  void insert(T* node) {
    size_t length = std::strlen(node->name);
    size_t hash = name_hash(node->name, length);
    // The hash cell is fetched while the record queues.
    if (capacity_ != 0) fetch_line(&slots_[hash & (capacity_ - 1)]);
    node->left = node->right = nullptr;
    if (root_ == nullptr) root_ = node;
    // The name is at hand now; its sort key is taken while it is.
    queue_.push_back({big_endian(node->name, length), node, next_rank_++});
    add_slot(hash, node);
  }

  // Visits every record in ascending name order.
  template <typename F>
  void in_order(F visit) const {
    for (Cursor at(*this); T* node = at.get(); at.advance()) visit(node);
  }

  // Steps through the records in ascending name order, one at a time, so
  // that two trees can be walked side by side. The tree must not change
  // while a cursor is on it.
  class Cursor {
   public:
    explicit Cursor(const NameTree& tree) {
      tree.settle_order();
      at_ = tree.sorted_.data();
      end_ = at_ + tree.sorted_.size();
      fetch_ahead();
    }
    // The current record, or null past the last.
    T* get() const { return ahead(0); }
    // The record distance places after the current one, or null past the
    // last: a walk that reads more of each record than the record itself
    // can fetch that for the records to come.
    T* ahead(size_t distance) const {
      return static_cast<size_t>(end_ - at_) > distance ? at_[distance].node : nullptr;
    }
    void advance() {
      ++at_;
      fetch_ahead();
    }

   private:
    // Consecutive names seldom lie near each other, so records are fetched
    // a few ahead. Only prefetches, so always inlined (see fetch_line).
    [[gnu::always_inline]] void fetch_ahead() const {
      if (T* next = ahead(8)) fetch_line(next);
    }

    const Placed* at_;
    const Placed* end_;
  };

  // Visits a record before its left and then its right subtree.
  template <typename F>
  void pre_order(F visit) const {
    std::vector<T*> stack;
    if (T* top = root()) stack.push_back(top);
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
    if (T* top = root()) stack.push_back({top, false});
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
    std::vector<Placed>().swap(queue_);
    std::vector<Placed>().swap(sorted_);
    links_due_ = false;
    next_rank_ = 0;
    free_table(slots_, capacity_ * sizeof(Slot));
    slots_ = nullptr;
    capacity_ = 0;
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

  static uint64_t big_endian(const char* name, size_t length) {
    uint64_t value = 0;
    size_t count = std::min<size_t>(length, 8);
    if (count == 8) {
      std::memcpy(&value, name, 8);
      if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
      return value;
    }
    // Shorter names fill the high bytes; the shift stays below 64 bits.
    for (size_t i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(name[i]);
    return count == 0 ? 0 : value << (8 * (8 - count));
  }

  // Byte-wise order. Names hold no NUL, so a zero-padded prefix orders a
  // name before its extensions; equal prefixes of 8 bytes leave the rest of
  // the names to decide, and distinct names never share a shorter one.
  struct PlacedLess {
    bool operator()(const Placed& a, const Placed& b) const {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      if ((a.prefix & 0xff) == 0) return false;
      return std::strcmp(a.node->name + 8, b.node->name + 8) < 0;
    }
  };

  // Sorts the queue and merges it into the records already in name order.
  void settle_order() const {
    if (queue_.empty()) return;
    // Generated rule bases often bring their names in order already.
    PlacedLess less;
    if (!std::is_sorted(queue_.begin(), queue_.end(), less))
      std::sort(queue_.begin(), queue_.end(), less);
    if (sorted_.empty()) {
      sorted_.swap(queue_);
    } else {
      size_t settled = sorted_.size();
      sorted_.insert(sorted_.end(), queue_.begin(), queue_.end());
      std::vector<Placed>().swap(queue_);
      auto middle = sorted_.begin() + static_cast<ptrdiff_t>(settled);
      if (less(*middle, middle[-1]))
        std::inplace_merge(sorted_.begin(), middle, sorted_.end(), less);
    }
    links_due_ = true;
  }

  // Gives every record its links. Of the nearest records on either side in
  // name order that rank below a record, the one of the greater rank is its
  // parent; a stack holding the right spine of the records so far finds it
  // in one pass.
  void settle_links() const {
    settle_order();
    if (!links_due_) return;
    links_due_ = false;
    std::vector<const Placed*> spine;
    const Placed* end = sorted_.data() + sorted_.size();
    constexpr ptrdiff_t kAhead = 8;
    for (const Placed* at = sorted_.data(); at != end; ++at) {
      if (end - at > kAhead) fetch_line(at[kAhead].node);
      T* lower = nullptr;
      while (!spine.empty() && spine.back()->rank > at->rank) {
        lower = spine.back()->node;
        spine.pop_back();
      }
      at->node->left = lower;
      at->node->right = nullptr;
      if (!spine.empty()) spine.back()->node->right = at->node;
      spine.push_back(at);
    }
  }

  // One cell of the open-addressing hash table; node is null when free,
  // so a zeroed table is an empty one.
  struct Slot {
    size_t hash;
    T* node;
  };

  // Adds a node, keeping the table at most seven eighths full: most
  // lookups find their name, in a table half the size of a sparser one.
  void add_slot(size_t hash, T* node) {
    if (8 * (count_ + 1) > 7 * capacity_) {
      size_t size = capacity_ == 0 ? 16 : 2 * capacity_;
      auto* fresh = static_cast<Slot*>(zeroed_table(size * sizeof(Slot)));
      if (fresh == nullptr) alloc_internal::out_of_memory();
      Slot* old = slots_;
      size_t old_size = capacity_;
      slots_ = fresh;
      capacity_ = size;
      for (size_t i = 0; i < old_size; ++i)
        if (old[i].node != nullptr) place(old[i]);
      free_table(old, old_size * sizeof(Slot));
    }
    place(Slot{hash, node});
    ++count_;
  }

  void place(const Slot& entry) {
    size_t mask = capacity_ - 1;
    size_t i = entry.hash & mask;
    while (slots_[i].node != nullptr) i = (i + 1) & mask;
    slots_[i] = entry;
  }

  T* root_ = nullptr;
  mutable std::vector<Placed> queue_;   // records to place, as they came
  mutable std::vector<Placed> sorted_;  // the placed records in name order
  mutable bool links_due_ = false;      // sorted_ holds records without links
  uint64_t next_rank_ = 0;
  Slot* slots_ = nullptr;  // capacity_ cells, a power of two, or none
  size_t capacity_ = 0;
  size_t count_ = 0;
};

#endif  // NOLT_STORE_TREE_H_
