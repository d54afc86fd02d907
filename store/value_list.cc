// The value-list operations with the hidden lookup index beside
// long lists, and sort_by_position.
//
// The index. A list is walked from its head as a plain scan walks it, but once
// the walk meets an entry that heads an index, the index answers for that
// entry and every one after it: an index always covers a suffix of its list,
// from its head to the end. For each key it knows the entries that hold it,
// newest (nearest the head) first, so a lookup gives exactly the entry that
// the plain scan would meet first. New entries enter at the head and the
// index moves to them; entries prepended by hand are taken in at the next
// operation. A list gets an index once an operation has walked more than
// kIndexThreshold entries that had none. Index memory is not counted memory
// (it is no knowledge-base record), so totals and traces stay as they are.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <functional>
#include <unordered_map>
#include <vector>

#include "driver/output.h"
#include "nolt.h"
#include "reader/scanner.h"
#include "store/alloc.h"
#include "store/open_table.h"
#include "store/records.h"
#include "store/symbol.h"
#include "store/value_index.h"

namespace {

constexpr size_t kIndexThreshold = 16;

uint64_t compares = 0;

// Holders of one key beyond the newest, oldest first, by the newest holder.
// Few keys have any (a list built by hand may hold a text twice; numbers
// written differently may be equal), so they live beside the cells.
template <typename E>
class OlderHolders {
 public:
  bool empty() const { return map_.empty(); }
  // Makes e the newest holder in front of newest.
  void push(E* newest, E* e) {
    std::vector<E*> older;
    auto it = map_.find(newest);
    if (it != map_.end()) {
      older = std::move(it->second);
      map_.erase(it);
    }
    older.push_back(newest);
    map_.emplace(e, std::move(older));
  }
  // The holder after newest once newest goes, or nullptr when none.
  E* pop(E* newest) {
    auto it = map_.find(newest);
    if (it == map_.end()) return nullptr;
    std::vector<E*> older = std::move(it->second);
    map_.erase(it);
    E* next = older.back();
    older.pop_back();
    if (!older.empty()) map_.emplace(next, std::move(older));
    return next;
  }
  // Forgets e among the older holders of newest.
  void remove(E* newest, E* e) {
    auto it = map_.find(newest);
    if (it == map_.end()) return;
    auto found = std::find(it->second.begin(), it->second.end(), e);
    if (found != it->second.end()) it->second.erase(found);
    if (it->second.empty()) map_.erase(it);
  }

 private:
  std::unordered_map<E*, std::vector<E*>> map_;
};

// A text to look up or add: its bytes up to the terminator, their length
// and text_hash, and the symbol whose own text it is, when that is known.
struct TextKey {
  const char* text;
  size_t length;
  uint32_t hash;
  const symbol* owner;  // nullptr when not known
};

TextKey text_key(const char* text) {
  // The symbol's length is the terminator's place: own_symbol leaves out
  // texts that hold a NUL.
  if (const symbol* owner = own_symbol(text)) return {text, owner->length, owner->hash, owner};
  size_t length = std::strlen(text);
  return {text, length, text_hash(text, length), nullptr};
}

TextKey symbol_key(const symbol* owner) {
  return {owner->text, owner->length, owner->hash, owner};
}

// The symbol whose own text is at text; only for texts known to be one.
const symbol* symbol_of_text(const char* text) {
  return reinterpret_cast<const symbol*>(text - offsetof(symbol, text));
}

// Where a lookup ended: the cell that holds the key or the free cell where
// it would go, valid while the table's version stays the same.
struct TextSpot {
  size_t part = 0;
  size_t cell = 0;
  uint64_t version = 0;
};

// An open-addressing table (linear probing and tagged cells,
// store/open_table.h) from a text to its holders: a cell holds the newest
// holder, whose value is the key. If an address ever needs the tag bits,
// the table drops the tags. Removal shifts later cells back, so no
// tombstones build up. A table that grows large is
// split into sixteen parts by the top bits of the hash, which then grow one
// at a time, so that growing never needs the whole table twice.
//
// While every holder taken in was known to hold the own text of a symbol
// (as the entries that add_listed_word makes do), moving a cell takes the
// hash from that symbol instead of hashing the text again.
template <typename E>
class TextSlots {
 public:
  TextSlots() : parts_(1) {}

  // The newest holder of key, or nullptr; spot (if given) learns where the
  // lookup ended, for an add of the same key that follows.
  E* find(const TextKey& key, TextSpot* spot = nullptr) const {
    size_t p = part_number(key.hash);
    const Part& part = parts_[p];
    if (part.cells.empty()) return nullptr;
    size_t i = probe(part, key);
    if (spot != nullptr) *spot = {p, i, version_};
    return entry_of(part.cells[i]);
  }

  // Makes e, whose value is key's text, the newest holder of key; spot may
  // come from a find of that key.
  void add(const TextKey& key, E* e, const TextSpot* spot = nullptr) {
    if (tags_ && !open_table::fits_tagged(e)) drop_tags();
    if (open_table::full(part_of(key.hash).used, part_of(key.hash).cells.size())) grow(key.hash);
    if (key.owner == nullptr || key.owner->text != e->value) symbol_texts_ = false;
    Part& part = part_of(key.hash);
    bool known =
        spot != nullptr && spot->version == version_ && spot->part == part_number(key.hash);
    uint64_t& cell = part.cells[known ? spot->cell : probe(part, key)];
    E* newest = entry_of(cell);
    if (newest == nullptr)
      ++part.used;
    else
      older_.push(newest, e);
    cell = make_cell(e, key.hash);
    ++version_;
  }

  void remove(E* e) {
    TextKey key = key_of_entry(e);
    Part& part = part_of(key.hash);
    if (part.cells.empty()) return;
    size_t i = probe(part, key);
    E* newest = entry_of(part.cells[i]);
    if (newest == nullptr) return;
    ++version_;
    if (newest != e) {
      older_.remove(newest, e);
      return;
    }
    E* next = older_.empty() ? nullptr : older_.pop(e);
    if (next != nullptr)
      part.cells[i] = make_cell(next, key.hash);
    else
      erase_at(part, i);
  }

 private:
  static constexpr unsigned kSplitBits = 4;
  static constexpr size_t kSplitCells = size_t{1} << 16;  // a part this large splits

  struct Part {
    std::vector<uint64_t> cells;
    size_t used = 0;
  };

  size_t part_number(uint32_t hash) const { return split_ ? hash >> (32 - kSplitBits) : 0; }
  Part& part_of(uint32_t hash) { return parts_[part_number(hash)]; }
  // The home cell comes from the bits below those that pick the part, split
  // or not: texts that share their top bits (and so their part) are spread
  // over all of the cells of an unsplit table too.
  size_t home(const Part& part, uint32_t hash) const {
    return open_table::home(hash << kSplitBits, part.cells.size());
  }

  uint64_t make_cell(E* e, uint32_t hash) const { return open_table::cell_of(e, hash, tags_); }
  E* entry_of(uint64_t cell) const { return open_table::record_of<E>(cell, tags_); }
  TextKey key_of_entry(const E* e) const {
    return symbol_texts_ ? symbol_key(symbol_of_text(e->value)) : text_key(e->value);
  }
  uint32_t hash_of_entry(const E* e) const {
    if (symbol_texts_) return symbol_of_text(e->value)->hash;
    return text_hash(e->value, std::strlen(e->value));
  }

  // The cell holding key, or the free cell where it would go. Kept out of
  // line, so that the loop has its registers to itself.
  [[gnu::noinline]] size_t probe(const Part& part, const TextKey& key) const {
    const uint64_t* cells = part.cells.data();
    size_t size = part.cells.size();
    // Without tags no bits are compared: every cell may hold the key.
    const uint64_t tag_bits = tags_ ? ~open_table::kAddressMask : 0;
    const uint64_t tag = open_table::tag(key.hash, tags_);
    for (size_t i = home(part, key.hash);; i = open_table::next(i, size)) {
      uint64_t cell = cells[i];
      if (cell == 0) return i;
      if ((cell & tag_bits) != tag) continue;
      const char* held = entry_of(cell)->value;
      if (held == key.text ||
          (std::strncmp(held, key.text, key.length) == 0 && held[key.length] == '\0'))
        return i;
    }
  }

  // Puts a cell into a part that has room, by its holder's hash.
  void place(Part& part, uint64_t cell, uint32_t hash) {
    size_t size = part.cells.size();
    size_t i = home(part, hash);
    while (part.cells[i] != 0) i = open_table::next(i, size);
    part.cells[i] = cell;
  }

  // Makes room in the part that hash falls in: a larger part, or, for the
  // one part of a large unsplit table, sixteen parts.
  void grow(uint32_t hash) {
    ++version_;
    Part& part = part_of(hash);
    size_t size = open_table::grown(part.cells.size());
    if (!split_ && part.cells.size() >= kSplitCells) {
      std::vector<uint64_t> old;
      old.swap(part.cells);
      std::vector<uint32_t> hashes(old.size());
      std::vector<Part> parts(size_t{1} << kSplitBits);
      for (size_t i = 0; i < old.size(); ++i) {
        if (old[i] == 0) continue;
        hashes[i] = hash_of_entry(entry_of(old[i]));
        ++parts[hashes[i] >> (32 - kSplitBits)].used;
      }
      // Each part gets a sixteenth of the grown size, or more where its
      // keys crowd in: texts whose hashes share their top bits would
      // otherwise fill a part to the last cell.
      for (Part& p : parts) {
        size_t cells = size >> kSplitBits;
        while (5 * p.used > 4 * cells) cells = open_table::grown(cells);
        p.cells.assign(cells, 0);
      }
      parts_.swap(parts);
      split_ = true;
      for (size_t i = 0; i < old.size(); ++i)
        if (old[i] != 0) place(part_of(hashes[i]), old[i], hashes[i]);
      return;
    }
    rebuild(part, size);
  }

  void rebuild(Part& part, size_t size) {
    std::vector<uint64_t> old(size, 0);
    old.swap(part.cells);
    // Each holder and then what gives its hash is fetched ahead of its
    // turn: a large table's holders are scattered, and waiting for each in
    // turn would dominate the move. (The flags are copied: the stores into
    // the cells could otherwise change them, as far as the compiler knows.)
    const bool tags = tags_;
    const bool symbols = symbol_texts_;
    auto entry = [tags](uint64_t cell) { return open_table::record_of<E>(cell, tags); };
    auto hash_of = [symbols](const E* e) {
      if (symbols) return symbol_of_text(e->value)->hash;
      return text_hash(e->value, std::strlen(e->value));
    };
    auto source = [symbols](const E* e) {
      return symbols ? static_cast<const void*>(symbol_of_text(e->value)) : e->value;
    };
    uint64_t* cells = part.cells.data();
    size_t cells_size = part.cells.size();
    auto put = [&](uint64_t cell) {
      size_t at = open_table::home(hash_of(entry(cell)) << kSplitBits, cells_size);
      while (cells[at] != 0) at = open_table::next(at, cells_size);
      cells[at] = cell;
    };
    constexpr size_t kAhead = 16;
    size_t count = old.size();
    size_t i = 0;
    // A free cell gives a null address, which is harmless to prefetch.
    for (; i + 2 * kAhead < count; ++i) {
      __builtin_prefetch(entry(old[i + 2 * kAhead]));
      if (old[i + kAhead] != 0) __builtin_prefetch(source(entry(old[i + kAhead])));
      if (old[i] != 0) put(old[i]);
    }
    for (; i < count; ++i) {
      if (i + kAhead < count && old[i + kAhead] != 0)
        __builtin_prefetch(source(entry(old[i + kAhead])));
      if (old[i] != 0) put(old[i]);
    }
  }

  void drop_tags() {
    ++version_;
    for (Part& part : parts_)
      for (uint64_t& cell : part.cells) cell &= open_table::kAddressMask;
    tags_ = false;
    for (Part& part : parts_) rebuild(part, part.cells.size());
  }

  // Frees cell i and moves back the later cells of its run that may not
  // stay behind the gap.
  void erase_at(Part& part, size_t i) {
    size_t size = part.cells.size();
    for (size_t j = open_table::next(i, size); part.cells[j] != 0; j = open_table::next(j, size)) {
      size_t at = home(part, hash_of_entry(entry_of(part.cells[j])));
      // Cell j may fill the gap at i unless its home lies in (i, j].
      if (open_table::distance(at, j, size) >= open_table::distance(i, j, size)) {
        part.cells[i] = part.cells[j];
        i = j;
      }
    }
    part.cells[i] = 0;
    --part.used;
  }

  std::vector<Part> parts_;
  bool split_ = false;
  bool tags_ = !kUnderAddressSanitizer;
  // Every holder taken in so far holds the own text of its key's symbol.
  bool symbol_texts_ = true;
  uint64_t version_ = 1;  // changes whenever a cell may have moved
  OlderHolders<E> older_;
};

// The same for numeric keys (never NaN; 0 and -0 are one key): a cell holds
// the key and the newest holder.
template <typename K, typename E>
class NumberSlots {
 public:
  E* find(K key) const {
    if (cells_.empty()) return nullptr;
    return cells_[probe(key)].newest;
  }

  void add(K key, E* e) {
    if (open_table::full(used_, cells_.size())) grow();
    Cell& cell = cells_[probe(key)];
    if (cell.newest == nullptr)
      ++used_;
    else
      older_.push(cell.newest, e);
    cell.key = key;
    cell.newest = e;
  }

  void remove(K key, E* e) {
    if (cells_.empty()) return;
    size_t i = probe(key);
    Cell& cell = cells_[i];
    if (cell.newest == nullptr) return;
    if (cell.newest != e) {
      older_.remove(cell.newest, e);
      return;
    }
    E* next = older_.empty() ? nullptr : older_.pop(e);
    if (next != nullptr)
      cell.newest = next;
    else
      erase_at(i);
  }

 private:
  struct Cell {
    K key{};
    E* newest = nullptr;  // null while the cell is free
  };

  // Keys are never NaN and never -0, so equal keys have equal bits.
  static uint64_t bits_of(K key) {
    if constexpr (sizeof(K) == sizeof(uint64_t)) {
      uint64_t bits;
      std::memcpy(&bits, &key, sizeof bits);
      return bits;
    } else {
      static_assert(sizeof(K) == sizeof(uint32_t));
      uint32_t bits;
      std::memcpy(&bits, &key, sizeof bits);
      return bits;
    }
  }

  size_t home_of(K key) const {
    return open_table::home(open_table::mix(bits_of(key)), cells_.size());
  }

  size_t probe(K key) const {
    size_t size = cells_.size();
    size_t i = home_of(key);
    while (cells_[i].newest != nullptr && !(cells_[i].key == key)) i = open_table::next(i, size);
    return i;
  }

  void grow() {
    std::vector<Cell> old(open_table::grown(cells_.size()));
    old.swap(cells_);
    size_t size = cells_.size();
    for (const Cell& cell : old) {
      if (cell.newest == nullptr) continue;
      size_t i = home_of(cell.key);
      while (cells_[i].newest != nullptr) i = open_table::next(i, size);
      cells_[i] = cell;
    }
  }

  void erase_at(size_t i) {
    size_t size = cells_.size();
    for (size_t j = open_table::next(i, size); cells_[j].newest != nullptr;
         j = open_table::next(j, size)) {
      size_t home = home_of(cells_[j].key);
      if (open_table::distance(home, j, size) >= open_table::distance(i, j, size)) {
        cells_[i] = cells_[j];
        i = j;
      }
    }
    cells_[i] = Cell();
    --used_;
  }

  std::vector<Cell> cells_;
  size_t used_ = 0;
  OlderHolders<E> older_;
};


}  // namespace

// The index of a word list: byte-wise keys for every entry, numeric keys for
// the entries of kind TK_NUMBER. Text keys view the newest holder's value.
struct wl_index {
  wl* head = nullptr;
  size_t size = 0;
  uint16_t id = 0;  // what its entries hold in hidden_index
  TextSlots<wl> by_text;
  NumberSlots<double, wl> by_number;
};

struct nl_index {
  nl* head = nullptr;
  size_t size = 0;
  NumberSlots<float, nl> by_value;
};

namespace {

// A word entry names its index by a 16-bit number, which keeps the entry
// small. Numbers are handed out and taken back as indexes come and go; in
// the unlikely case that all are taken, the entries of further indexes hold
// kIndexElsewhere and are found in a side table.
constexpr uint16_t kIndexElsewhere = 0xffff;
size_t number_limit = kIndexElsewhere;  // numbers below it are handed out
// These tables are made once and never destroyed: the records they point
// to outlive the exit-time destructors, and a leak checker at exit must
// still find the indexes through them.
std::vector<wl_index*>& index_by_number = *new std::vector<wl_index*>(1, nullptr);  // 0: none
std::vector<uint16_t>& free_numbers = *new std::vector<uint16_t>();
std::unordered_map<const wl*, wl_index*>& elsewhere = *new std::unordered_map<const wl*, wl_index*>();

wl_index* new_word_index() {
  auto* index = new wl_index();
  if (!free_numbers.empty()) {
    index->id = free_numbers.back();
    free_numbers.pop_back();
    index_by_number[index->id] = index;
  } else if (index_by_number.size() < number_limit) {
    index->id = static_cast<uint16_t>(index_by_number.size());
    index_by_number.push_back(index);
  } else {
    index->id = kIndexElsewhere;
  }
  return index;
}

void delete_index(wl_index* index) {
  if (index->id != kIndexElsewhere) {
    index_by_number[index->id] = nullptr;
    free_numbers.push_back(index->id);
  }
  delete index;
}
void delete_index(nl_index* index) { delete index; }

template <typename I>
I* new_index();
template <>
wl_index* new_index<wl_index>() { return new_word_index(); }
template <>
nl_index* new_index<nl_index>() { return new nl_index(); }

wl_index* index_elsewhere(const wl* e) {
  auto it = elsewhere.find(e);
  return it != elsewhere.end() ? it->second : nullptr;
}

// The numbered cases are the common ones and cheap: kept inline.
[[gnu::always_inline]] inline wl_index* index_of(const wl* e) {
  if (e->hidden_index == 0) return nullptr;
  if (e->hidden_index != kIndexElsewhere) return index_by_number[e->hidden_index];
  return index_elsewhere(e);
}
nl_index* index_of(const nl* e) { return e->hidden_index; }

void set_index_elsewhere(wl* e, wl_index* index) {
  if (e->hidden_index == kIndexElsewhere) elsewhere.erase(e);
  e->hidden_index = index != nullptr ? index->id : 0;
  if (index != nullptr && index->id == kIndexElsewhere) elsewhere[e] = index;
}

[[gnu::always_inline]] inline void set_index(wl* e, wl_index* index) {
  if (e->hidden_index != kIndexElsewhere && (index == nullptr || index->id != kIndexElsewhere))
    e->hidden_index = index != nullptr ? index->id : 0;
  else
    set_index_elsewhere(e, index);
}
void set_index(nl* e, nl_index* index) { e->hidden_index = index; }

}  // namespace

namespace {

// Numeric key of a number entry; false when it has none (not a number, or
// NaN, which equals nothing). 0 and -0 are one key, as they compare equal.
bool number_key(const wl* e, double* key) {
  if (e->kind != TK_NUMBER || e->value == nullptr) return false;
  double d = number_text_value(e->value);
  if (std::isnan(d)) return false;
  *key = d == 0 ? 0.0 : d;
  return true;
}

bool float_key(float value, float* key) {
  if (std::isnan(value)) return false;
  *key = value == 0 ? 0.0f : value;
  return true;
}

struct WordTraits {
  using Entry = wl;
  using Index = wl_index;
  static void add_keys(Index* index, wl* e) {
    if (e->value != nullptr) index->by_text.add(text_key(e->value), e);
    double number;
    if (number_key(e, &number)) index->by_number.add(number, e);
  }
  // The same for an entry whose keys are known: the text's (with where a
  // lookup of it ended, or nullptr) and the numeric one (when has_number).
  static void add_known_keys(Index* index, wl* e, const TextKey& key, const TextSpot* spot,
                             bool has_number, double number) {
    index->by_text.add(key, e, spot);
    if (has_number) index->by_number.add(number, e);
  }
  static void remove_keys(Index* index, wl* e) {
    if (e->value != nullptr) index->by_text.remove(e);
    double number;
    if (number_key(e, &number)) index->by_number.remove(number, e);
  }
};

struct NumberTraits {
  using Entry = nl;
  using Index = nl_index;
  static void add_keys(Index* index, nl* e) {
    float key;
    if (float_key(e->value, &key)) index->by_value.add(key, e);
  }
  static void remove_keys(Index* index, nl* e) {
    float key;
    if (float_key(e->value, &key)) index->by_value.remove(key, e);
  }
};

template <typename T>
void index_add(typename T::Index* index, typename T::Entry* e) {
  set_index(e, index);
  index->size += 1;
  T::add_keys(index, e);
}

template <typename T>
void detach(typename T::Entry* e) {
  typename T::Index* index = index_of(e);
  if (index == nullptr) return;
  T::remove_keys(index, e);
  set_index(e, nullptr);
  index->size -= 1;
  if (index->size == 0) {
    delete_index(index);
    return;
  }
  if (index->head == e) index->head = e->next;
}

template <typename T>
bool free_if_head(typename T::Entry* e) {
  typename T::Index* index = index_of(e);
  if (index == nullptr || index->head != e) return false;
  // The entries it covers are released next without detaching; they must
  // not stay in the side table.
  if constexpr (std::is_same_v<typename T::Entry, wl>) {
    if (index->id == kIndexElsewhere)
      for (wl* covered = e; covered != nullptr; covered = covered->next) elsewhere.erase(covered);
  }
  delete_index(index);
  return true;
}

template <typename E>
bool heads_index(const E* e) {
  auto* index = index_of(e);
  return index != nullptr && index->head == e;
}

// Result of walking a list the plain way up to the first indexed head.
template <typename E>
struct Walk {
  E* found = nullptr;         // first entry that matched directly
  E* indexed_head = nullptr;  // the entry whose index answers for the rest
  size_t walked = 0;          // entries compared directly
  bool foreign = false;       // met entries of an index headed elsewhere
};

bool may_have_index(const wl* e) { return e->hidden_index != 0; }
bool may_have_index(const nl* e) { return e->hidden_index != nullptr; }

template <typename E, typename Match>
Walk<E> walk(E* list, Match match) {
  Walk<E> w;
  for (E* e = list; e != nullptr; e = e->next) {
    auto* index = may_have_index(e) ? index_of(e) : nullptr;
    if (index != nullptr) {
      if (index->head == e) {
        w.indexed_head = e;
        return w;
      }
      w.foreign = true;
    }
    ++compares;
    if (match(e)) {
      w.found = e;
      return w;
    }
    ++w.walked;
  }
  return w;
}

// After a walk that met an indexed head: takes the entries in front of it
// (prepended by hand) into its index, which then heads at list.
template <typename T>
void adopt_prefix(typename T::Entry* list, const Walk<typename T::Entry>& w) {
  using E = typename T::Entry;
  if (w.indexed_head == nullptr || w.walked == 0 || w.foreign) return;
  typename T::Index* index = index_of(w.indexed_head);
  std::vector<E*> prefix;
  for (E* e = list; e != w.indexed_head; e = e->next) prefix.push_back(e);
  for (auto it = prefix.rbegin(); it != prefix.rend(); ++it) index_add<T>(index, *it);
  index->head = list;
}

// After a walk that met no index: gives a long list its index.
template <typename T>
void build_if_long(typename T::Entry* list, const Walk<typename T::Entry>& w) {
  using E = typename T::Entry;
  if (w.indexed_head != nullptr || w.foreign || w.walked <= kIndexThreshold) return;
  std::vector<E*> entries;
  for (E* e = list; e != nullptr; e = e->next) {
    if (index_of(e) != nullptr) return;  // part of another index: leave it
    entries.push_back(e);
  }
  auto* index = new_index<typename T::Index>();
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) index_add<T>(index, *it);
  index->head = list;
}

// Puts a new entry in front of list; an index at the head moves to it.
template <typename T>
void push_front(typename T::Entry* list, typename T::Entry* entry) {
  entry->next = list;
  if (list != nullptr && heads_index(list)) {
    typename T::Index* index = index_of(list);
    index_add<T>(index, entry);
    index->head = entry;
  }
}

template <typename T>
void drop_index(typename T::Entry* list) {
  using E = typename T::Entry;
  std::vector<typename T::Index*> owned;
  for (E* e = list; e != nullptr; e = e->next)
    if (heads_index(e)) owned.push_back(index_of(e));
  for (E* e = list; e != nullptr; e = e->next) {
    auto* index = index_of(e);
    if (index == nullptr) continue;
    if (std::find(owned.begin(), owned.end(), index) != owned.end())
      set_index(e, nullptr);
    else
      detach<T>(e);  // an index headed before this list began
  }
  for (auto* index : owned) delete_index(index);
}

// What find_word learned about a text that an add of it may use.
struct WordLookup {
  double query = 0;      // the text's number (when looked up numerically)
  bool has_key = false;  // key is the text's (it was looked up by text in an index)
  TextKey key{};
  TextSpot spot;         // where that lookup ended
};

// The first entry of a word list that holds text, byte-wise or (number)
// numerically; maintains the index on the way. look, if given, learns what
// an add of text may reuse.
wl* find_word(wl* list, const char* text, bool numeric, WordLookup* look) {
  double query = numeric ? number_text_value(text) : 0;
  if (look != nullptr) look->query = query;
  // Equal addresses hold equal texts; texts that differ in their first
  // byte need no call.
  auto match = [&](const wl* e) {
    const char* value = e->value;
    if (value == nullptr) return false;
    if (numeric)
      return e->kind == TK_NUMBER &&
             (value == text ? !std::isnan(query) : number_text_value(value) == query);
    return value == text || (value[0] == text[0] && std::strcmp(value, text) == 0);
  };
  Walk<wl> w = walk(list, match);
  if (w.indexed_head == nullptr) {
    if (w.walked > kIndexThreshold) build_if_long<WordTraits>(list, w);
    return w.found;
  }
  wl_index* index = index_of(w.indexed_head);
  wl* found = nullptr;
  if (numeric) {
    if (!std::isnan(query)) {
      found = index->by_number.find(query == 0 ? 0.0 : query);
    }
  } else {
    TextKey key = text_key(text);
    found = index->by_text.find(key, look != nullptr ? &look->spot : nullptr);
    if (look != nullptr) {
      look->has_key = true;
      look->key = key;
    }
  }
  adopt_prefix<WordTraits>(list, w);
  return found;
}

nl* find_number(nl* list, float number) {
  auto match = [&](const nl* e) { return e->value == number; };
  Walk<nl> w = walk(list, match);
  if (w.found != nullptr || w.indexed_head == nullptr) {
    build_if_long<NumberTraits>(list, w);
    return w.found;
  }
  nl_index* index = index_of(w.indexed_head);
  nl* found = nullptr;
  float key;
  if (float_key(number, &key)) {
    found = index->by_value.find(key);
  }
  adopt_prefix<NumberTraits>(list, w);
  return found;
}

}  // namespace

// ---------------------------------------------------------------------------
// Bookkeeping for the release operations (store/value_index.h).

void detach_word_entry(wl* entry) { detach<WordTraits>(entry); }
void detach_number_entry(nl* entry) { detach<NumberTraits>(entry); }
bool free_word_index_if_head(wl* entry) { return free_if_head<WordTraits>(entry); }
bool free_number_index_if_head(nl* entry) { return free_if_head<NumberTraits>(entry); }

void drop_word_index(wl* list) { drop_index<WordTraits>(list); }
void limit_word_index_numbers(uint16_t limit) {
  number_limit = limit < kIndexElsewhere ? limit : kIndexElsewhere;
}
uint64_t value_list_compare_count() { return compares; }
void drop_number_index(nl* list) { drop_index<NumberTraits>(list); }

// ---------------------------------------------------------------------------
// The operations.

wl* add_listed_word(wl* list, const char* text, int kind, int report) {
  if (text == nullptr) text = "";
  bool numeric = kind == TK_NUMBER;
  if (!numeric && take_new_token_text(text)) {
    // A text new to the run is in no list: the entry goes in front without
    // a lookup, as one prepended by hand, and the index (if any) takes it in
    // at the list's next lookup. Data sets of distinct values cost no index.
    wl* entry = alloc_wl();
    entry->value = text;
    entry->count = 1;
    entry->kind = static_cast<int16_t>(kind);
    entry->next = list;
    return entry;
  }
  WordLookup look;
  wl* found = find_word(list, text, numeric, &look);
  if (found != nullptr) {
    found->count += 1;
    if (report)
      report_message(LEVEL_WARNING,
                     format_text("<%s> has been listed more than once in the allowed list.", text));
    return list;
  }
  // The symbol of text, from what the lookup already knows where it can.
  const symbol* owner = look.key.owner;
  if (!look.has_key)
    owner = add_symbol(text);
  else if (owner == nullptr)
    owner = add_symbol_hashed(text, look.key.length, look.key.hash);
  wl* entry = alloc_wl();
  entry->value = owner->text;
  entry->count = 1;
  entry->kind = static_cast<int16_t>(kind);
  entry->next = list;
  if (list != nullptr && heads_index(list)) {
    wl_index* index = index_of(list);
    set_index(entry, index);
    index->size += 1;
    // Its keys are text's: the symbol's hash, the spot of the lookup, and
    // the number the lookup converted.
    bool has_number = numeric && !std::isnan(look.query);
    WordTraits::add_known_keys(index, entry, symbol_key(owner), look.has_key ? &look.spot : nullptr,
                               has_number, look.query == 0 ? 0.0 : look.query);
    index->head = entry;
  }
  return entry;
}

int is_listed_word(const wl* list, const char* text) {
  if (text == nullptr) return 0;
  // The index is hidden state: looking up may build or extend it.
  return find_word(const_cast<wl*>(list), text, false, nullptr) != nullptr ? 1 : 0;
}

nl* add_listed_number(nl* list, float number, int report) {
  nl* found = find_number(list, number);
  if (found != nullptr) {
    found->count += 1;
    if (report)
      report_message(LEVEL_WARNING,
                     format_text("<%f> has been listed more than once in the allowed list.",
                                 static_cast<double>(number)));
    return list;
  }
  nl* entry = alloc_nl();
  entry->value = number;
  entry->count = 1;
  push_front<NumberTraits>(list, entry);
  return entry;
}

int is_listed_number(const nl* list, float number) {
  return find_number(const_cast<nl*>(list), number) != nullptr ? 1 : 0;
}

wl* unlink_word(wl** head, wl* entry, wl* predecessor) {
  wl* next = entry->next;
  if (predecessor == nullptr)
    *head = next;
  else
    predecessor->next = next;
  release_wl(entry);  // its index, if any, moves on to next
  return next;
}

nl* unlink_number(nl** head, nl* entry, nl* predecessor) {
  nl* next = entry->next;
  if (predecessor == nullptr)
    *head = next;
  else
    predecessor->next = next;
  release_nl(entry);
  return next;
}

// ---------------------------------------------------------------------------
// sort_by_position: the plain insertion (each entry in list order lands
// before the first sorted entry whose position is greater or equal), so the
// result is ascending with equal positions in reverse list order. Long lists
// get the same result from a reversal and a stable merge sort.

namespace {

template <typename T>
T* insertion_sort(T* list) {
  T* sorted = list;
  T* rest = list->next;
  sorted->next = nullptr;
  while (rest != nullptr) {
    T* entry = rest;
    rest = rest->next;
    T** place = &sorted;
    while (*place != nullptr && (*place)->position < entry->position) place = &(*place)->next;
    entry->next = *place;
    *place = entry;
  }
  return sorted;
}

// Stable merge: on equal positions the entries of first come first.
template <typename T>
T* merge(T* first, T* second) {
  T head{};
  T* tail = &head;
  while (first != nullptr && second != nullptr) {
    if (second->position < first->position) {
      tail->next = second;
      second = second->next;
    } else {
      tail->next = first;
      first = first->next;
    }
    tail = tail->next;
  }
  tail->next = first != nullptr ? first : second;
  return head.next;
}

template <typename T>
T* merge_sort(T* list) {
  // Reverse, so that a stable sort puts later entries before earlier ones
  // of the same position.
  T* reversed = nullptr;
  while (list != nullptr) {
    T* next = list->next;
    list->next = reversed;
    reversed = list;
    list = next;
  }
  // Bottom-up: bins[i] holds a sorted run of 2^i entries, all earlier in the
  // (reversed) order than the entries that follow.
  T* bins[64] = {};
  while (reversed != nullptr) {
    T* carry = reversed;
    reversed = reversed->next;
    carry->next = nullptr;
    int i = 0;
    for (; bins[i] != nullptr; ++i) {
      carry = merge(bins[i], carry);
      bins[i] = nullptr;
    }
    bins[i] = carry;
  }
  T* result = nullptr;
  for (T* bin : bins)
    if (bin != nullptr) result = merge(bin, result);
  return result;
}

template <typename T>
T* sort_list(T* list) {
  if (list == nullptr || list->next == nullptr) return list;
  size_t length = 0;
  for (T* e = list; e != nullptr && length <= kIndexThreshold; e = e->next) ++length;
  if (length <= kIndexThreshold) return insertion_sort(list);
  return merge_sort(list);
}

}  // namespace

def_fld* sort_by_position(def_fld* list) { return sort_list(list); }
fld* sort_by_position(fld* list) { return sort_list(list); }
