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

#include "store/alloc.h"
#include "store/node_arena.h"
#include "store/symbol.h"

// Asks for the cache line holding address. The compiler takes a function
// that only prefetches for one without effects and drops calls to it, so
// this and every function built on it alone are always inlined.
[[gnu::always_inline]] inline void fetch_line(const void* address) {
  __builtin_prefetch(address);
}

// The names of a tree in ascending byte-wise order, for finding a new
// name's neighbours: a B+-tree whose leaves hold sorted runs of at most kRun
// names. Every name is kept with its first 8 bytes as a big-endian key, in
// an array of its own, so that most comparisons read neither the name nor
// its record and a search touches few cache lines. Inner nodes route by the
// greatest name of each child but the last, so a split shifts at most kFan
// words per level and an insertion costs O(log n) however many names there
// are.
class OrderedIndex {
  struct Leaf;

 public:
  struct Neighbours {
    void* predecessor;  // the greatest name below the new one, or null
    void* successor;    // the least name above it, or null
    // Whether the new name hangs as its predecessor's right child (which
    // that one lacks); else it hangs as its successor's left child. The
    // index knows which records have a right child from the flags given
    // to append and from the places it handed out, and so answers without
    // reading the neighbours' records.
    bool right_of_predecessor;
  };

  bool empty() const { return first_ == nullptr; }
  void clear() {
    nodes_.clear();
    first_ = nullptr;
    root_ = nullptr;
    last_ = nullptr;
    height_ = 0;
  }

  // Steps through the records in ascending name order. The records are
  // fetched a few ahead, since consecutive names seldom lie near each other.
  class Cursor {
   public:
    explicit Cursor(const OrderedIndex& index) : leaf_(index.first_) { fetch_ahead(); }
    // The current record, or null past the last.
    void* record() const { return leaf_ != nullptr ? leaf_->record[at_] : nullptr; }
    void advance() {
      if (++at_ == leaf_->count) {
        leaf_ = leaf_->next;
        at_ = 0;
      }
      fetch_ahead();
    }

   private:
    // Only prefetches, so always inlined (see fetch_line).
    [[gnu::always_inline]] void fetch_ahead() const {
      constexpr size_t kAhead = 8;
      if (leaf_ == nullptr) return;
      if (at_ + kAhead < leaf_->count)
        fetch_line(leaf_->record[at_ + kAhead]);
      else if (leaf_->next != nullptr && at_ + kAhead - leaf_->count < leaf_->next->count)
        fetch_line(leaf_->next->record[at_ + kAhead - leaf_->count]);
    }

    const Leaf* leaf_;
    size_t at_ = 0;
  };

  // Adds a name greater than every name in the index; right_taken tells
  // whether its record has a right child already.
  void append(std::string_view name, void* record, bool right_taken = false) {
    // Leaves filled by appends keep a quarter free for later insertions.
    if (last_ == nullptr) {
      root_ = first_ = last_ = new_leaf();
    } else if (last_->count >= kRun * 3 / 4) {
      Leaf* leaf = new_leaf();
      Step path[kMaxHeight];
      void* node = root_;
      for (size_t depth = 0; depth < height_; ++depth) {
        Inner* inner = static_cast<Inner*>(node);
        path[depth] = {inner, inner->count - 1};
        node = inner->child[inner->count - 1];
      }
      size_t top = last_->count - 1;
      add_child(path, height_, last_->prefix[top], last_->name[top], last_->record[top], leaf);
      last_->next = leaf;
      leaf->prev = last_;
      last_ = leaf;
    }
    size_t at = last_->count++;
    last_->prefix[at] = big_endian(name.data(), name.size());
    last_->name[at] = name.data();
    last_->record[at] = record;
    last_->right_taken[at] = right_taken;
  }

  // Adds a name not in the index yet and returns its neighbours.
  Neighbours insert(std::string_view name, void* record) {
    uint64_t prefix = big_endian(name.data(), name.size());
    const char* text = name.data();
    if (last_ == nullptr) {
      append(name, record);
      return {nullptr, nullptr, false};
    }
    size_t top = last_->count - 1;
    if (less(last_->prefix[top], last_->name[top], prefix, text)) {
      // The greatest name has no right child.
      void* predecessor = last_->record[top];
      last_->right_taken[top] = true;
      append(name, record);
      return {predecessor, nullptr, true};
    }
    // Each level descends into the first child whose greatest name is above
    // the new one; the separator left of that child is the greatest name
    // below the child's subtree. Every node is fetched (all the parts that
    // the search reads) as soon as its address is known, without waiting for
    // its count first, so a node that is not cached costs about one wait for
    // memory rather than three.
    Step path[kMaxHeight];
    void* below = nullptr;
    void* node = root_;
    for (size_t depth = 0; depth < height_; ++depth) {
      Inner* inner = static_cast<Inner*>(node);
      if (depth == 0) prefetch_lines(inner, offsetof(Inner, name));
      size_t i = lower_bound(inner->prefix, inner->name, inner->count - 1, prefix, text);
      if (i > 0) below = inner->record[i - 1];
      path[depth] = {inner, i};
      node = inner->child[i];
      if (depth + 1 < height_)
        prefetch_lines(node, offsetof(Inner, name));
      else
        prefetch_lines(node, sizeof(Leaf));
    }
    Leaf* leaf = static_cast<Leaf*>(node);
    if (height_ == 0) prefetch_lines(leaf, sizeof(Leaf));
    // The new name is below the leaf's greatest, so at < count.
    size_t at = lower_bound(leaf->prefix, leaf->name, leaf->count, prefix, text);
    Neighbours around;
    around.successor = leaf->record[at];
    around.predecessor = at > 0 ? leaf->record[at - 1] : below;
    // The predecessor's flag: in this leaf, or the last of the leaf before.
    if (around.predecessor == nullptr) {
      around.right_of_predecessor = false;
    } else {
      bool& taken = at > 0 ? leaf->right_taken[at - 1] : leaf->prev->right_taken[leaf->prev->count - 1];
      around.right_of_predecessor = !taken;
      taken = true;
    }
    // The caller writes one neighbour's record next; fetch it while the
    // leaf shifts.
    fetch_line(around.right_of_predecessor ? around.predecessor : around.successor);
    if (leaf->count == kRun) {
      // Split before inserting; the lower half keeps its greatest name,
      // which becomes the separator.
      constexpr size_t half = kRun / 2;
      Leaf* upper = new_leaf();
      upper->count = kRun - half;
      std::memcpy(upper->prefix, leaf->prefix + half, (kRun - half) * sizeof(uint64_t));
      std::memcpy(upper->name, leaf->name + half, (kRun - half) * sizeof(const char*));
      std::memcpy(upper->record, leaf->record + half, (kRun - half) * sizeof(void*));
      std::memcpy(upper->right_taken, leaf->right_taken + half, (kRun - half) * sizeof(bool));
      leaf->count = half;
      upper->next = leaf->next;
      upper->prev = leaf;
      if (upper->next != nullptr) upper->next->prev = upper;
      leaf->next = upper;
      add_child(path, height_, leaf->prefix[half - 1], leaf->name[half - 1],
                leaf->record[half - 1], upper);
      if (last_ == leaf) last_ = upper;
      if (at >= half) {
        leaf = upper;
        at -= half;
      }
    }
    size_t move = leaf->count - at;
    std::memmove(leaf->prefix + at + 1, leaf->prefix + at, move * sizeof(uint64_t));
    std::memmove(leaf->name + at + 1, leaf->name + at, move * sizeof(const char*));
    std::memmove(leaf->record + at + 1, leaf->record + at, move * sizeof(void*));
    std::memmove(leaf->right_taken + at + 1, leaf->right_taken + at, move * sizeof(bool));
    leaf->prefix[at] = prefix;
    leaf->name[at] = text;
    leaf->record[at] = record;
    leaf->right_taken[at] = false;
    ++leaf->count;
    return around;
  }

 private:
  static constexpr size_t kRun = 24;  // names per leaf
  static constexpr size_t kFan = 64;   // children per inner node
  // Below the root every inner node holds at least kFan / 2 children and
  // every leaf but the last at least kRun / 2 names, so 16 levels hold more
  // names than memory can.
  static constexpr size_t kMaxHeight = 16;

  // The first leaf made stays the one with the least names, since a split
  // keeps the lower half in place; leaves link in ascending order.
  struct Leaf {
    Leaf* next;
    Leaf* prev;
    size_t count;
    uint64_t prefix[kRun];  // bytes 0-7 of the name, big-endian, zero-padded
    const char* name[kRun];
    void* record[kRun];
    bool right_taken[kRun];  // whether the record has a right child
  };
  // Separator i is the greatest name under child i; the last child has
  // none. One spare slot takes the child that makes a node split.
  struct Inner {
    size_t count;  // children
    uint64_t prefix[kFan];
    const char* name[kFan];
    void* record[kFan];
    void* child[kFan + 1];
  };
  struct Step {
    Inner* node;
    size_t child;  // the index of the child the path goes on to
  };

  // Asks for every cache line of a node's array at once, so that a search
  // through a node that is not cached waits for memory about once rather
  // than once per step. Only prefetches, so always inlined.
  [[gnu::always_inline]] static void prefetch_lines(const void* start, size_t bytes) {
    const char* p = static_cast<const char*>(start);
    for (size_t i = 0; i < bytes; i += 64) fetch_line(p + i);
  }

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

  // Byte-wise order. Names hold no NUL, so a zero-padded prefix orders a
  // name before its extensions; equal prefixes of 8 bytes leave the rest of
  // the names to decide.
  static bool less(uint64_t a_prefix, const char* a_name, uint64_t b_prefix, const char* b_name) {
    if (a_prefix != b_prefix) return a_prefix < b_prefix;
    if ((a_prefix & 0xff) == 0) return false;  // both names end within 8 bytes: equal
    return std::strcmp(a_name + 8, b_name + 8) < 0;
  }

  // The first of count sorted names that is not below the key. The prefixes
  // alone place the key, without branches; only names that share its
  // 8-byte prefix (and go on past it) are compared further.
  static size_t lower_bound(const uint64_t* prefixes, const char* const* names, size_t count,
                            uint64_t prefix, const char* name) {
    if (count == 0) return 0;
    const uint64_t* base = prefixes;
    for (size_t n = count; n > 1;) {
      size_t half = n / 2;
      base = base[half] < prefix ? base + half : base;
      n -= half;
    }
    size_t low = static_cast<size_t>(base - prefixes) + (*base < prefix ? 1 : 0);
    if (low == count || prefixes[low] != prefix || (prefix & 0xff) == 0) return low;
    count -= low;
    while (count > 0) {
      size_t half = count / 2;
      if (less(prefixes[low + half], names[low + half], prefix, name)) {
        low += half + 1;
        count -= half + 1;
      } else {
        count = half;
      }
    }
    return low;
  }

  // A node's entries are written before they are read; only its links and
  // count start set.
  Leaf* new_leaf() {
    Leaf* leaf = static_cast<Leaf*>(nodes_.take(sizeof(Leaf)));
    leaf->next = leaf->prev = nullptr;
    leaf->count = 0;
    return leaf;
  }
  Inner* new_inner() {
    Inner* inner = static_cast<Inner*>(nodes_.take(sizeof(Inner)));
    inner->count = 0;
    return inner;
  }

  // Puts child right after the child that path[depth - 1] goes on to, with
  // the given separator between them, splitting full nodes up the path.
  void add_child(Step* path, size_t depth, uint64_t prefix, const char* name, void* record,
                 void* child) {
    for (;;) {
      if (depth == 0) {
        Inner* root = new_inner();
        root->count = 2;
        root->prefix[0] = prefix;
        root->name[0] = name;
        root->record[0] = record;
        root->child[0] = root_;
        root->child[1] = child;
        root_ = root;
        ++height_;
        return;
      }
      --depth;
      Inner* inner = path[depth].node;
      size_t at = path[depth].child;
      size_t move = inner->count - 1 - at;  // separators from at on
      std::memmove(inner->prefix + at + 1, inner->prefix + at, move * sizeof(uint64_t));
      std::memmove(inner->name + at + 1, inner->name + at, move * sizeof(const char*));
      std::memmove(inner->record + at + 1, inner->record + at, move * sizeof(void*));
      std::memmove(inner->child + at + 2, inner->child + at + 1, move * sizeof(void*));
      inner->prefix[at] = prefix;
      inner->name[at] = name;
      inner->record[at] = record;
      inner->child[at + 1] = child;
      if (++inner->count <= kFan) return;
      // kFan + 1 children: the lower half keeps `half`, separator half - 1
      // moves up, and the upper node takes the rest.
      constexpr size_t half = (kFan + 1) / 2;
      constexpr size_t rest = kFan + 1 - half;
      Inner* upper = new_inner();
      upper->count = rest;
      std::memcpy(upper->prefix, inner->prefix + half, (rest - 1) * sizeof(uint64_t));
      std::memcpy(upper->name, inner->name + half, (rest - 1) * sizeof(const char*));
      std::memcpy(upper->record, inner->record + half, (rest - 1) * sizeof(void*));
      std::memcpy(upper->child, inner->child + half, rest * sizeof(void*));
      inner->count = half;
      prefix = inner->prefix[half - 1];
      name = inner->name[half - 1];
      record = inner->record[half - 1];
      child = upper;
    }
  }

  NodeArena nodes_;       // every leaf and inner node
  Leaf* first_ = nullptr;  // the leaf with the least names
  void* root_ = nullptr;  // a Leaf when height_ is 0, else an Inner
  Leaf* last_ = nullptr;  // the leaf with the greatest names
  size_t height_ = 0;     // inner levels above the leaves
};

template <typename T>
class NameTree {
 public:
  NameTree() = default;
  NameTree(const NameTree&) = delete;
  NameTree& operator=(const NameTree&) = delete;
  ~NameTree() { free_table(slots_, capacity_ * sizeof(Slot)); }

  T* root() const { return root_; }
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

  // Hangs a record (whose name is not in the tree yet) where an insertion
  // search for its name ends.
  void insert(T* node) {
    std::string_view key(node->name, std::strlen(node->name));
    size_t hash = name_hash(key.data(), key.size());
    // The hash cell is fetched while the tree finds the leaf's place.
    if (capacity_ != 0) fetch_line(&slots_[hash & (capacity_ - 1)]);
    node->left = node->right = nullptr;
    if (root_ == nullptr)
      root_ = node;
    else if (ordered_ || !hang_by_walk(node))
      hang_by_index(key, node);
    add_slot(hash, node);
  }

  // Visits every record in ascending name order.
  template <typename F>
  void in_order(F visit) const {
    for (Cursor at(*this); T* node = at.get(); at.advance()) visit(node);
  }

  // Steps through the records in ascending name order, one at a time, so
  // that two trees can be walked side by side.
  class Cursor {
   public:
    explicit Cursor(const NameTree& tree) : ordered_(tree.ordered_), index_(tree.index_) {
      if (!ordered_) descend(tree.root_);
    }
    // The current record, or null past the last.
    T* get() const {
      if (ordered_) return static_cast<T*>(index_.record());
      return stack_.empty() ? nullptr : stack_.back();
    }
    void advance() {
      if (ordered_) {
        index_.advance();
        return;
      }
      T* node = stack_.back();
      stack_.pop_back();
      descend(node->right);
    }

   private:
    void descend(T* node) {
      for (; node != nullptr; node = node->left) stack_.push_back(node);
    }

    bool ordered_;
    OrderedIndex::Cursor index_;
    std::vector<T*> stack_;
  };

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

  // Byte-wise order of two names, as strcmp gives it: names differ early
  // as a rule, and a loop here costs less than the call.
  static bool name_less(const char* a, const char* b) {
    for (;; ++a, ++b) {
      unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
      if (x != y) return x < y;
      if (x == 0) return false;
    }
  }

  // Insertion searches longer than this switch the tree to its ordered index.
  static constexpr int kMaxWalk = 32;

  // Hangs node by a plain insertion search when that ends within kMaxWalk
  // steps; otherwise builds the ordered index (for the tree without node)
  // and returns false.
  bool hang_by_walk(T* node) {
    T* parent = root_;
    for (int depth = 0; depth < kMaxWalk; ++depth) {
      bool less = name_less(node->name, parent->name);
      T*& child = less ? parent->left : parent->right;
      if (child == nullptr) {
        child = node;
        return true;
      }
      parent = child;
    }
    in_order([this](T* t) { index_.append(t->name, t, t->right != nullptr); });
    ordered_ = true;
    return false;
  }

  // The new leaf's parent is its in-order predecessor when that has no right
  // child, otherwise its successor (whose left is then free).
  void hang_by_index(std::string_view key, T* node) {
    OrderedIndex::Neighbours around = index_.insert(key, node);
    if (around.right_of_predecessor)
      static_cast<T*>(around.predecessor)->right = node;
    else
      static_cast<T*>(around.successor)->left = node;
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
  OrderedIndex index_;  // built once walks grow long
  bool ordered_ = false;
  Slot* slots_ = nullptr;  // capacity_ cells, a power of two, or none
  size_t capacity_ = 0;
  size_t count_ = 0;
};

#endif  // NOLT_STORE_TREE_H_
