// The second half of the definition file of option -c: a defexternal for
// every external function the rules call, derived only from the calls. The
// asserts, retracts and return type are fixed placeholders for the user to
// complete.
#ifndef NOLT_REPORT_EXTERNAL_FILE_H_
#define NOLT_REPORT_EXTERNAL_FILE_H_

#include "nolt.h"
#include "report/file_writer.h"
#include "store/records.h"
#include "store/tree.h"

// Opens file_name for appending (creating it when needed) and writes every
// function of the tree in name order, then "\n". A name that cannot be
// opened gives the ERROR "Unable to open file %.20s". A name that is one of
// the run's inputs is left alone without a further message: the relation
// part (write_definition_file), called first, has already refused it.
void write_external_definitions(const NameTree<ex>& functions, const char* file_name,
                                const FileTable& files, int file_count,
                                const char* trace_file);

// Writes the construct of one function. Sorts its arg_values by position.
void write_external_definition(FileWriter& out, ex* function);

#endif  // NOLT_REPORT_EXTERNAL_FILE_H_
