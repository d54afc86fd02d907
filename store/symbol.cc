#include "store/symbol.h"

#include <cstring>
#include <limits>
#include <vector>

#include "driver/output.h"
#include "store/alloc.h"

namespace {

// The table: 167 chain heads from the pooled allocator.
symbol** heads = nullptr;
// The last entry of each chain, so appending does not walk the chain.
symbol* tails[kSymbolBuckets] = {};

// The lookup index beside the chains: an open-addressing table (linear
// probing, at most three quarters full) keyed on the full text. A cell keeps
// the hash and length, so a probe reads an entry only when both match. Not
// part of the counted memory.
struct IndexCell {
  uint32_t hash;
  uint32_t length;
  symbol* entry;  // null while the cell is free
};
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

uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

uint32_t full_hash(const char* text, size_t length) {
  uint64_t h = 0x9e3779b97f4a7c15ULL ^ static_cast<uint64_t>(length);
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    std::memcpy(&word, text + i, 8);
    h = (h ^ word) * 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
  }
  if (i < length) {
    uint64_t word = 0;
    std::memcpy(&word, text + i, length - i);
    h = (h ^ word) * 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 29;
  }
  uint64_t m = mix(h);
  return static_cast<uint32_t>(m ^ (m >> 32));
}

void create_table() {
  heads = static_cast<symbol**>(gm2(sizeof(symbol*) * kSymbolBuckets));
  if (heads == nullptr) fail("\n**ERROR** Unable to allocate memory in hash table\n");
  for (int b = 0; b < kSymbolBuckets; ++b) heads[b] = nullptr;
  for (int b = 0; b < kSymbolBuckets; ++b) tails[b] = nullptr;
}

void place(const IndexCell& cell) {
  size_t mask = cells.size() - 1;
  size_t i = cell.hash & mask;
  while (cells[i].entry != nullptr) i = (i + 1) & mask;
  cells[i] = cell;
}

void grow_index() {
  std::vector<IndexCell> old(cells.empty() ? 1024 : cells.size() * 2, IndexCell{0, 0, nullptr});
  old.swap(cells);
  for (const IndexCell& cell : old)
    if (cell.entry != nullptr) place(cell);
}

}  // namespace

int symbol_bucket(const char* text, size_t length) {
  uint32_t h = 0;
  for (size_t i = 0; i < length; ++i) {
    uint32_t c = static_cast<unsigned char>(text[i]);
    h = (h + c * static_cast<uint32_t>(i % 16)) % 8192;
  }
  return static_cast<int>(h % kSymbolBuckets);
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

  uint32_t hash = full_hash(text, length);
  size_t mask = cells.size() - 1;
  for (size_t i = hash & mask; cells[i].entry != nullptr; i = (i + 1) & mask) {
    const IndexCell& cell = cells[i];
    if (cell.hash != hash || cell.length != length) continue;
    ++probes;
    if (std::memcmp(cell.entry->text, text, length) == 0) return cell.entry;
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
  entry->bucket = symbol_bucket(text, length);
  entry->text = copy;
  entry->next = nullptr;
  entry->length = static_cast<uint32_t>(length);
  entry->full_hash = hash;
  entry->reserved = nullptr;

  // A chain: appended at the end, so a chain lists its names in
  // order of first appearance.
  if (heads[entry->bucket] == nullptr)
    heads[entry->bucket] = entry;
  else
    tails[entry->bucket]->next = entry;
  tails[entry->bucket] = entry;

  if (4 * (entry_count + 1) > 3 * cells.size()) grow_index();
  place(IndexCell{hash, entry->length, entry});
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
  for (IndexCell& cell : cells) cell = IndexCell{0, 0, nullptr};
  for (symbol*& known : own_text) known = nullptr;
  entry_count = 0;
}

const symbol* symbol_chain(int bucket) {
  if (heads == nullptr || bucket < 0 || bucket >= kSymbolBuckets) return nullptr;
  return heads[bucket];
}

size_t symbol_count() { return entry_count; }

uint64_t symbol_probe_count() { return probes; }
