#include "store/symbol.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "driver/output.h"
#include "store/alloc.h"
#include "store/open_table.h"

namespace {


// Whether n bytes at a and at b are the same: short texts (most names) with
// a few loads that may overlap but never pass the n bytes.
inline bool same_text(const char* a, const char* b, size_t n) {
  auto load8 = [](const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  };
  auto load4 = [](const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  };
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) return load8(a) == load8(b) && load8(a + n - 8) == load8(b + n - 8);
  if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

uint32_t text_hash(const char* text, size_t length) {
  // Eight bytes at a time; the last (partial) group is read with loads that
  // may overlap bytes already taken, never past the text.
  uint64_t h = 0x9e3779b97f4a7c15ULL ^ static_cast<uint64_t>(length);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    h = (h ^ word) * 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
  }
  size_t rest = length - i;
  if (rest > 0) {
    uint64_t word;
    if (length >= 8) {
      std::memcpy(&word, p + length - 8, 8);
    } else if (rest >= 4) {
      uint32_t low, high;
      std::memcpy(&low, p, 4);
      std::memcpy(&high, p + rest - 4, 4);
      word = (uint64_t{high} << 32) | low;
    } else {
      word = uint64_t{p[0]} | (uint64_t{p[rest / 2]} << 8) | (uint64_t{p[rest - 1]} << 16);
    }
    h = (h ^ word) * 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 29;
  }
  return open_table::mix(h);
}

namespace {

// The table: open-addressing hash tables (linear probing and tagged cells,
// store/open_table.h) keyed on the full text, one per shard of the hash
// space, so that growing one moves a sixteenth of the entries and never
// needs the whole table twice. The cells are not counted memory; the
// entries are.
using Cell = uint64_t;  // 0 while the cell is free
constexpr unsigned kShardBits = 4;
constexpr size_t kShards = size_t{1} << kShardBits;
constexpr size_t kFirstCells = 64;
bool tags_fit = !kUnderAddressSanitizer;

struct Shard {
  Cell* cells = nullptr;
  size_t size = 0;
  size_t used = 0;
};
Shard shards[kShards];
bool table_made = false;
size_t entry_count = 0;
size_t (*forecast)() = nullptr;  // see set_symbol_forecast

// The top bits pick the shard; the rest, moved up, the home cell in it.
Shard& shard_of(uint32_t hash) { return shards[hash >> (32 - kShardBits)]; }
size_t home_in(const Shard& shard, uint32_t hash) {
  return open_table::home(hash << kShardBits, shard.size);
}

symbol* entry_of(Cell cell) { return open_table::record_of<symbol>(cell, tags_fit); }

// Entries by the address of their own text copy, so that interning a text
// that is already an entry's copy (a token's text, passed on) needs no hash.
// Entries whose text holds a NUL are left out: strlen would cut them short.
constexpr size_t kOwnTextSlots = 1024;
symbol* own_text[kOwnTextSlots] = {};

size_t own_text_slot(const char* text) {
  return (reinterpret_cast<uintptr_t>(text) >> 4) & (kOwnTextSlots - 1);
}

// The entries met last, by hash: a rule uses its names again soon, and
// finding them here spares a look into the large table, which does not stay
// in the processor's caches.
// A slot keeps the hash beside the entry, so that a miss costs no look at
// an entry that may have left the caches.
constexpr size_t kRecentSlots = 4096;
struct Recent {
  uint32_t hash = 0;
  symbol* entry = nullptr;
};
Recent recent[kRecentSlots];

uint64_t probes = 0;

[[noreturn]] void fail(const char* message) {
  emit_text(message);
  fatal_exit();
}

Cell* new_cells(size_t count) {
  if (count > SIZE_MAX / sizeof(Cell)) return nullptr;
  return static_cast<Cell*>(zeroed_table(count * sizeof(Cell)));
}

void place(Shard& shard, symbol* entry) {
  size_t i = home_in(shard, entry->hash);
  while (shard.cells[i] != 0) i = open_table::next(i, shard.size);
  shard.cells[i] = open_table::cell_of(entry, entry->hash, tags_fit);
}

// Moves the entries of a shard into size cells; false when there is no
// memory for it (the old cells then stay).
bool rebuild(Shard& shard, size_t size) {
  Cell* fresh = new_cells(size);
  if (fresh == nullptr) return false;
  Cell* old = shard.cells;
  size_t old_size = shard.size;
  shard.cells = fresh;
  shard.size = size;
  // Entries are fetched ahead of their turn: they are scattered, and
  // waiting for each in turn would dominate the move.
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < old_size; ++i) {
    if (i + kAhead < old_size && old[i + kAhead] != 0)
      __builtin_prefetch(entry_of(old[i + kAhead]));
    if (old[i] != 0) place(shard, entry_of(old[i]));
  }
  free_table(old, old_size * sizeof(Cell));
  return true;
}

void create_table() {
  for (Shard& shard : shards) {
    shard.cells = new_cells(kFirstCells);
    if (shard.cells == nullptr) fail("\n**ERROR** Unable to allocate memory in hash table\n");
    shard.size = kFirstCells;
  }
  table_made = true;
}

// An address that needs the tag bits turns the tags off for good: every
// cell is stripped and placed again plainly.
void drop_tags() {
  for (Shard& shard : shards)
    for (size_t i = 0; i < shard.size; ++i) shard.cells[i] &= open_table::kAddressMask;
  tags_fit = false;
  for (Shard& shard : shards)
    if (!rebuild(shard, shard.size)) fail("\n**ERROR** Unable to allocate memory in add_symbol\n");
}

// The size a full shard grows to: double, or up to four times when the
// forecast says that the shard will need that much.
size_t grown_size(const Shard& shard) {
  size_t size = 2 * shard.size;
  size_t expected = forecast != nullptr ? forecast() : 0;
  if (expected > 0 && shard.size <= SIZE_MAX / 8) {
    size_t per_shard = expected / kShards + 1;
    if (open_table::full(per_shard, size)) size *= 2;
  }
  return size;
}

void index_entry(symbol* entry) {
  if (tags_fit && !open_table::fits_tagged(entry)) drop_tags();
  Shard& shard = shard_of(entry->hash);
  // Doubling keeps rebuilds rare in runs that intern millions of texts; the
  // table stays at most 2.5 one-word cells per symbol, well under the texts
  // (5 after a forecast that came true only in part).
  if (open_table::full(shard.used, shard.size)) {
    size_t size = grown_size(shard);
    if (!rebuild(shard, size) && (size == 2 * shard.size || !rebuild(shard, 2 * shard.size)))
      fail("\n**ERROR** Unable to allocate memory in add_symbol\n");
  }
  place(shard, entry);
  ++shard.used;
}

}  // namespace

symbol* add_symbol(const char* text) {
  if (text == nullptr) fail("\n**ERROR**  Null string passed to add_symbol");
  symbol* known = own_text[own_text_slot(text)];
  if (known != nullptr && known->text == text) return known;
  return add_symbol(text, std::strlen(text));
}

symbol* add_symbol(const char* text, size_t length) {
  if (text == nullptr) fail("\n**ERROR**  Null string passed to add_symbol");
  return add_symbol_hashed(text, length, text_hash(text, length));
}

void prefetch_symbol(uint32_t hash) {
  if (!table_made) return;
  const Shard& shard = shard_of(hash);
  __builtin_prefetch(&shard.cells[home_in(shard, hash)]);
}

const symbol* own_symbol(const char* text) {
  symbol* known = own_text[own_text_slot(text)];
  return known != nullptr && known->text == text ? known : nullptr;
}

void note_own_text(const char* text, symbol* entry) { own_text[own_text_slot(text)] = entry; }

void note_own_symbol(symbol* entry) { note_own_text(entry->text, entry); }

symbol* add_symbol_hashed(const char* text, size_t length, uint32_t hash, bool* created) {
  if (text == nullptr) fail("\n**ERROR**  Null string passed to add_symbol");
  if (!table_made) create_table();
  if (created != nullptr) *created = false;

  Recent& seen = recent[hash & (kRecentSlots - 1)];
  if (seen.entry != nullptr && seen.hash == hash && seen.entry->length == length &&
      same_text(seen.entry->text, text, length))
    return seen.entry;
  uint64_t tag = open_table::tag(hash, tags_fit);
  const Shard& shard = shard_of(hash);
  for (size_t i = home_in(shard, hash); shard.cells[i] != 0; i = open_table::next(i, shard.size)) {
    Cell cell = shard.cells[i];
    if (!open_table::may_hold(cell, tag, tags_fit)) continue;
    symbol* known = entry_of(cell);
    if (known->hash != hash || known->length != length) continue;
    ++probes;
    if (same_text(known->text, text, length)) {
      seen = {hash, known};
      return known;
    }
  }

  if (length >= std::numeric_limits<uint32_t>::max())
    fail("\n**ERROR** Unable to allocate memory in add_symbol\n");
  size_t size = symbol_size(length);
  void* block = take_pooled(size);
  if (block == nullptr) block = counted_alloc(size, "add_symbol");
  if (block == nullptr) fail("\n**ERROR** Unable to allocate memory in add_symbol\n");

  symbol* entry = static_cast<symbol*>(block);
  entry->length = static_cast<uint32_t>(length);
  entry->hash = hash;
  if (length > 0) std::memcpy(entry->text, text, length);
  entry->text[length] = '\0';

  index_entry(entry);
  seen = {hash, entry};
  if (std::memchr(entry->text, '\0', length) == nullptr)
    note_own_symbol(entry);
  ++entry_count;
  if (created != nullptr) *created = true;
  return entry;
}

void reset_symbol_table() {
  if (!table_made) {
    create_table();
  } else {
    for (Shard& shard : shards) {
      for (size_t i = 0; i < shard.size; ++i) {
        if (shard.cells[i] == 0) continue;
        symbol* entry = entry_of(shard.cells[i]);
        pooled_free(entry, symbol_size(entry->length));
        shard.cells[i] = 0;
      }
      shard.used = 0;
    }
  }
  for (symbol*& known : own_text) known = nullptr;
  for (Recent& slot : recent) slot = Recent();
  entry_count = 0;
}

void reserve_symbols(size_t count) {
  if (!table_made) create_table();
  size_t per_shard = count / kShards + 1;
  for (Shard& shard : shards) {
    size_t size = shard.size;
    while (open_table::full(per_shard, size) && size <= SIZE_MAX / 4) size *= 2;
    // Without memory for it the table just grows later, as it would have.
    if (size > shard.size) rebuild(shard, size);
  }
}

void set_symbol_forecast(size_t (*expected)()) { forecast = expected; }

size_t symbol_count() { return entry_count; }

uint64_t symbol_probe_count() { return probes; }
