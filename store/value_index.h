// Internal to the store: the bookkeeping of the hidden lookup indexes of
// value lists (value_list.cc), used by the release operations (records.cc).
#ifndef NOLT_STORE_VALUE_INDEX_H_
#define NOLT_STORE_VALUE_INDEX_H_

#include <cstdint>

struct wl;
struct nl;

// Takes an entry out of the index it belongs to (if any) before the entry is
// released; an index whose head is released moves to the entry after it.
void detach_word_entry(wl* entry);
void detach_number_entry(nl* entry);

// When entry heads an index, frees that index and returns true; the entries
// it covered (entry and every one after it) then still point to it and must
// be released without detaching.
bool free_word_index_if_head(wl* entry);
bool free_number_index_if_head(nl* entry);

// Test seam: word indexes get numbers below limit only (at most 0xffff);
// the entries of the others are found in a side table.
void limit_word_index_numbers(uint16_t limit);

#endif  // NOLT_STORE_VALUE_INDEX_H_
