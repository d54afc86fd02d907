// The deffacts reader: named blocks of initial facts.
#ifndef NOLT_READER_DEFFACTS_H_
#define NOLT_READER_DEFFACTS_H_

#include <cstdint>

#include "store/records.h"

// Reads a deffacts after "(deffacts". Returns 0, -1 (no name, construct
// skipped) or RESYNC (a fact did not start with "(").
int16_t parse_deffacts();

// Records one fact of block whose relation name is the current token.
void record_fact(fb* block);

// Forgets the block names kept to find duplicates; part of the run reset.
void reset_deffacts_reader();

#endif  // NOLT_READER_DEFFACTS_H_
