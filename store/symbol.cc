#include "store/symbol.h"

#include <cstring>
#include <limits>
#include <vector>

#include "driver/output.h"
#include "store/alloc.h"
#include "store/open_table.h"

namespace {

uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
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
  uint64_t m = mix(h);
  return static_cast<uint32_t>(m ^ (m >> 32));
}

namespace {

// The table: 167 chain heads from the pooled allocator.
symbol** heads = nullptr;
// The last entry of each chain, so appending does not walk the chain.
symbol* tails[kSymbolBuckets] = {};

// The lookup index beside the chains: an open-addressing table (linear
// probing, store/open_table.h) keyed on the full text. A cell is
// one word: the entry's address, with the top 16 bits of the text's hash in
// the address's unused top bits, so a probe reads an entry only when those
// match. Where addresses use those bits too, cells hold plain addresses. Not
// part of the counted memory.
using IndexCell = uint64_t;  // 0 while the cell is free
constexpr unsigned kTagShift = 48;
constexpr uint64_t kAddressMask = (uint64_t{1} << kTagShift) - 1;
bool tags_fit = true;

uint64_t tag_of(uint32_t hash) { return tags_fit ? uint64_t{hash >> 16} << kTagShift : 0; }
symbol* entry_of(IndexCell cell) {
  return reinterpret_cast<symbol*>(static_cast<uintptr_t>(tags_fit ? cell & kAddressMask : cell));
}
std::vector<IndexCell> cells;
size_t entry_count = 0;

// Entries by the address of their own text copy, so that interning a text
// that is already an entry's copy (a token's text, passed on) needs no hash.
// Entries whose text holds a NUL are left out: strlen would cut them short.
constexpr size_t kOwnTextSlots = 1024;
symbol* own_text[kOwnTextSlots] = {};

size_t own_text_slot(const char* text) {
  return (reinterpret_cast<uintptr_t>(text) >> 4) & (kOwnTextSlots - 1);
}

uint64_t probes = 0;

[[noreturn]] void fail(const char* message) {
  emit_text(message);
  fatal_exit();
}


void create_table() {
  heads = static_cast<symbol**>(gm2(sizeof(symbol*) * kSymbolBuckets));
  if (heads == nullptr) fail("\n**ERROR** Unable to allocate memory in hash table\n");
  for (int b = 0; b < kSymbolBuckets; ++b) heads[b] = nullptr;
  for (int b = 0; b < kSymbolBuckets; ++b) tails[b] = nullptr;
}

void place(symbol* entry, uint32_t hash) {
  size_t size = cells.size();
  size_t i = open_table::home(hash, size);
  while (cells[i] != 0) i = open_table::next(i, size);
  cells[i] = reinterpret_cast<uintptr_t>(entry) | tag_of(hash);
}

// Rebuilds the index with size cells; the hashes are computed again from
// the texts.
void rebuild_index(size_t size) {
  std::vector<IndexCell> old(size, 0);
  old.swap(cells);
  for (IndexCell cell : old) {
    if (cell == 0) continue;
    symbol* entry = entry_of(cell);
    place(entry, entry->hash);
  }
}

void grow_index() { rebuild_index(cells.empty() ? 1024 : open_table::grown(cells.size())); }

// Takes a new entry into the index; an address that needs the tag bits turns
// the tags off for good.
void index_entry(symbol* entry, uint32_t hash) {
  if (tags_fit && (reinterpret_cast<uintptr_t>(entry) & ~kAddressMask) != 0) {
    // Old cells still hold tags: strip them, then place them again plainly.
    for (IndexCell& cell : cells) cell &= kAddressMask;
    tags_fit = false;
    rebuild_index(cells.size());
  }
  if (open_table::full(entry_count, cells.size())) grow_index();
  place(entry, hash);
}

}  // namespace

int symbol_bucket(const char* text, size_t length) {
  // Reducing the running sum modulo 8192 at every step gives the same
  // result as reducing the whole sum once.
  uint64_t h = 0;
  for (size_t i = 0; i < length; ++i)
    h += uint64_t{static_cast<unsigned char>(text[i])} * (i % 16);
  return static_cast<int>(h % 8192 % kSymbolBuckets);
}

symbol* add_symbol(const char* text) {
  if (text == nullptr) fail("\n**ERROR**  Null string passed to add_symbol");
  symbol* known = own_text[own_text_slot(text)];
  if (known != nullptr && known->text == text) return known;
  return add_symbol(text, std::strlen(text));
}

symbol* add_symbol(const char* text, size_t length) {
  if (text == nullptr) fail("\n**ERROR**  Null string passed to add_symbol");
  if (heads == nullptr) create_table();
  if (cells.empty()) grow_index();

  uint32_t hash = text_hash(text, length);
  uint64_t tag = tag_of(hash);
  size_t size = cells.size();
  for (size_t i = open_table::home(hash, size); cells[i] != 0; i = open_table::next(i, size)) {
    IndexCell cell = cells[i];
    if (tags_fit && (cell & ~kAddressMask) != tag) continue;
    symbol* known = entry_of(cell);
    if (known->length != length) continue;
    ++probes;
    if (std::memcmp(known->text, text, length) == 0) return known;
  }

  if (length >= std::numeric_limits<uint32_t>::max())
    fail("\n**ERROR** Unable to allocate memory in add_symbol\n");
  void* block = take_pooled(sizeof(symbol));
  if (block == nullptr) block = counted_alloc(sizeof(symbol), "add_symbol");
  char* copy = block != nullptr ? static_cast<char*>(gm2(length + 1)) : nullptr;
  if (block == nullptr || copy == nullptr)
    fail("\n**ERROR** Unable to allocate memory in add_symbol\n");
  if (length > 0) std::memcpy(copy, text, length);
  copy[length] = '\0';

  symbol* entry = static_cast<symbol*>(block);
  int bucket = symbol_bucket(text, length);
  entry->text = copy;
  entry->next = nullptr;
  entry->length = static_cast<uint32_t>(length);
  entry->hash = hash;

  // A chain: appended at the end, so a chain lists its names in
  // order of first appearance.
  if (heads[bucket] == nullptr)
    heads[bucket] = entry;
  else
    tails[bucket]->next = entry;
  tails[bucket] = entry;

  index_entry(entry, hash);
  if (std::memchr(copy, '\0', length) == nullptr) own_text[own_text_slot(copy)] = entry;
  ++entry_count;
  return entry;
}

void reset_symbol_table() {
  if (heads == nullptr) {
    create_table();
  } else {
    for (int b = 0; b < kSymbolBuckets; ++b) {
      symbol* entry = heads[b];
      while (entry != nullptr) {
        symbol* next = entry->next;
        pooled_free(entry->text, static_cast<size_t>(entry->length) + 1);
        pooled_free(entry, sizeof(symbol));
        entry = next;
      }
      heads[b] = nullptr;
      tails[b] = nullptr;
    }
  }
  for (IndexCell& cell : cells) cell = 0;
  for (symbol*& known : own_text) known = nullptr;
  entry_count = 0;
}

const symbol* symbol_chain(int bucket) {
  if (heads == nullptr || bucket < 0 || bucket >= kSymbolBuckets) return nullptr;
  return heads[bucket];
}

size_t symbol_count() { return entry_count; }

uint64_t symbol_probe_count() { return probes; }
