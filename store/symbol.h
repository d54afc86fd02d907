// The symbol table: every name read is interned once per run.
//
// An entry holds its text in the same block, right after its length and
// hash; entries are found through an open-addressing hash table on the full
// text, grown as the table fills, so interning takes O(1) expected time.
#ifndef NOLT_STORE_SYMBOL_H_
#define NOLT_STORE_SYMBOL_H_

#include <cstddef>
#include <cstdint>

struct symbol {
  uint32_t length;  // bytes of text without the terminator
  uint32_t hash;    // text_hash of the text
  char text[];      // the entry's own copy, terminated after length bytes
};

// The bytes of an entry with a text of that length.
constexpr size_t symbol_size(size_t length) { return sizeof(symbol) + length + 1; }

// Returns the one entry whose text equals text, creating it on first sight.
// Texts may hold any byte (NUL included) when the length is given; the copy
// is terminated after length bytes. A null text prints
// "\n**ERROR**  Null string passed to add_symbol" and ends the process.
symbol* add_symbol(const char* text);
symbol* add_symbol(const char* text, size_t length);
// The same, with hash already known to be text_hash(text, length); created,
// if given, learns whether this call made the entry.
symbol* add_symbol_hashed(const char* text, size_t length, uint32_t hash,
                          bool* created = nullptr);

// Asks the processor to fetch the table cells where a text of that hash
// would be found: a scanner that knows the next tokens' hashes hides the
// wait for those cells. Changes nothing.
void prefetch_symbol(uint32_t hash);

// The entry whose own text is at text (the very address an entry's text
// has, as a token's text does), when it is known cheaply; else nullptr,
// which says nothing about whether the text is interned.
const symbol* own_symbol(const char* text);
// Tells own_symbol about entry, whose text the caller knows to hold no NUL.
void note_own_symbol(symbol* entry);
// The same with entry's text given, or, with a null entry, forgets what was
// known about text (a text that is no entry's own).
void note_own_text(const char* text, symbol* entry);

// Empties the table (creating it on first use; "\n**ERROR** Unable to
// allocate memory in hash table\n" ends the process when that fails).
// Entries go back to the reuse pools.
void reset_symbol_table();

// A well-mixed 32-bit hash of length bytes of text.
uint32_t text_hash(const char* text, size_t length);

// Makes room for count entries in all, so that the table need not grow
// while they come. Changes no answer.
void reserve_symbols(size_t count);

// Names a function that tells how many entries the table will likely hold
// in all (0 when it cannot tell), or none. A part of the table that fills
// up then grows towards that size at once, to at most four times its own,
// instead of doubling again and again: each growth moves every entry in
// it. Changes no answer.
void set_symbol_forecast(size_t (*forecast)());

// Entries in the table now.
size_t symbol_count();

// Entries compared with a looked-up text so far in the process (a measure
// for tests: it stays near the number of lookups).
uint64_t symbol_probe_count();

#endif  // NOLT_STORE_SYMBOL_H_
