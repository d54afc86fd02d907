// The definition file of option -c: a defrelation (or, for a template, a
// deftemplate) for every relation the rule files use, derived from how the
// relation was used and from the definitions that were read. The
// defexternal constructs are appended by report/external_file.h.
//
// The file is a QUARL source text that NOLT can read back. It is never
// written over one of the run's inputs.
#ifndef NOLT_REPORT_DEFINITION_FILE_H_
#define NOLT_REPORT_DEFINITION_FILE_H_

#include <cstdint>

#include "nolt.h"
#include "report/file_writer.h"
#include "store/records.h"
#include "store/tree.h"

// Whether file_name leads to the same file as one of the first file_count
// rule files of the table or as the trace file (which may be nullptr).
bool is_run_input(const char* file_name, const FileTable& files, int file_count,
                  const char* trace_file);

// Creates or truncates file_name and writes every relation of the tree in
// name order, then "\n". A name that cannot be opened gives the ERROR
// "Unable to open file %.20s"; a name that is one of the run's inputs
// (is_run_input) is refused with an ERROR and nothing is written.
void write_definition_file(const NameTree<rel>& relations, const char* file_name,
                           const FileTable& files, int file_count, const char* trace_file);

// Writes the construct of one relation. Sorts its field_values by position.
void write_relation_definition(FileWriter& out, rel* relation);
// The same with the relation's definition (or nullptr) given.
void write_relation_definition(FileWriter& out, rel* relation, def_rel* definition);

// Field bodies: from a field definition with its value lists, the outline
// of a definition (lists as ?VARIABLE), from the literals used at the
// position, and the body that says nothing is known.
void write_field_from_definition(FileWriter& out, const def_fld* field);
void write_field_outline(FileWriter& out, const def_fld* field);
void write_field_from_usage(FileWriter& out, const wl* values);
void write_open_body(FileWriter& out);

// Writes the slot blocks of a template: the slots before the first one that
// covers a record, then one block per slot covering the records (in
// ascending position order). Types and allowed values come from the slot's
// field definition in definition (which may be nullptr).
void examine_multi_field_values(FileWriter& out, const fld* records, const def_tmp* tmpl,
                                def_rel* definition);

// Widens minimum and maximum by the magnitude of each reference's count
// (with -z tracing each reference on the console).
void count_extent(const rr* refs, int64_t* minimum, int64_t* maximum);
void count_extent(const fbr* refs, int64_t* minimum, int64_t* maximum);

#endif  // NOLT_REPORT_DEFINITION_FILE_H_
