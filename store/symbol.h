// The symbol table: every name read is interned once per run.
//
// The table is 167 buckets with chains in order of first
// appearance. Beside them a lookup index (an open-addressing hash table on
// the full text, grown as the table fills) finds a text in O(1) expected
// time, so interning does not walk the long chains; the chains and buckets
// are kept exactly as they are.
#ifndef NOLT_STORE_SYMBOL_H_
#define NOLT_STORE_SYMBOL_H_

#include <cstddef>
#include <cstdint>

constexpr int kSymbolBuckets = 167;

// An entry. Its bucket is symbol_bucket(text, length).
struct symbol {
  symbol* next;     // next entry of the same chain
  char* text;       // the entry's own terminated copy
  uint32_t length;  // bytes of text without the terminator
  uint32_t hash;    // text_hash of the text, for the lookup index
};

// Returns the one entry whose text equals text, creating it on first sight.
// Texts may hold any byte (NUL included) when the length is given; the copy
// is terminated after length bytes. A null text prints
// "\n**ERROR**  Null string passed to add_symbol" and ends the process.
symbol* add_symbol(const char* text);
symbol* add_symbol(const char* text, size_t length);

// Empties the table (creating it on first use). Entries and texts go back
// to the reuse pools.
void reset_symbol_table();

// A well-mixed 32-bit hash of length bytes of text (the lookup indexes'
// hash, not the buckets').
uint32_t text_hash(const char* text, size_t length);

// The bucket the table's hash gives a text.
int symbol_bucket(const char* text, size_t length);

// The head of one of the 167 chains (nullptr before the table exists).
const symbol* symbol_chain(int bucket);

// Entries in the table now.
size_t symbol_count();

// Entries compared with a looked-up text so far in the process (a measure
// for tests: it stays near the number of lookups however long the chains).
uint64_t symbol_probe_count();

#endif  // NOLT_STORE_SYMBOL_H_
