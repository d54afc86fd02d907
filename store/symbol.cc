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

// The lookup index beside the chains: a power-of-two array of chains through
// index_next, keyed on the full text. Not part of the counted memory.
std::vector<symbol*> index_heads;
size_t entry_count = 0;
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

void grow_index() {
  size_t size = index_heads.empty() ? 1024 : index_heads.size() * 2;
  std::vector<symbol*> grown(size, nullptr);
  size_t mask = size - 1;
  for (symbol* chain : index_heads) {
    while (chain != nullptr) {
      symbol* next = chain->index_next;
      symbol*& slot = grown[chain->full_hash & mask];
      chain->index_next = slot;
      slot = chain;
      chain = next;
    }
  }
  index_heads.swap(grown);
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
  return add_symbol(text, std::strlen(text));
}

symbol* add_symbol(const char* text, size_t length) {
  if (text == nullptr) fail("\n**ERROR**  Null string passed to add_symbol");
  if (heads == nullptr) create_table();
  if (index_heads.empty()) grow_index();

  uint32_t hash = full_hash(text, length);
  for (symbol* s = index_heads[hash & (index_heads.size() - 1)]; s != nullptr; s = s->index_next) {
    ++probes;
    if (s->full_hash == hash && s->length == length && std::memcmp(s->text, text, length) == 0)
      return s;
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
  entry->index_next = nullptr;

  // A chain: appended at the end, so a chain lists its names in
  // order of first appearance.
  if (heads[entry->bucket] == nullptr)
    heads[entry->bucket] = entry;
  else
    tails[entry->bucket]->next = entry;
  tails[entry->bucket] = entry;

  if (entry_count + 1 > index_heads.size()) grow_index();
  symbol*& slot = index_heads[hash & (index_heads.size() - 1)];
  entry->index_next = slot;
  slot = entry;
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
  for (symbol*& slot : index_heads) slot = nullptr;
  entry_count = 0;
}

const symbol* symbol_chain(int bucket) {
  if (heads == nullptr || bucket < 0 || bucket >= kSymbolBuckets) return nullptr;
  return heads[bucket];
}

size_t symbol_count() { return entry_count; }

uint64_t symbol_probe_count() { return probes; }
