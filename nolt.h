// Shared limits, run-wide settings and run state of NOLT.
#ifndef NOLT_NOLT_H_
#define NOLT_NOLT_H_

#include <cstdint>

// Limits of one run. The limit messages call this header "GENERIC(nolt)".
constexpr int kMaxFiles = 10;            // rule files per run
constexpr int kMaxFileNameLength = 39;   // characters of one rule-file name
// Rule files of at least this many bytes are split into tokens on a second
// thread while the first reads the tokens before.
constexpr uint64_t kReadAheadBytes = uint64_t{512} << 10;

// A construct reader returns RESYNC when it abandons its construct; the
// driver then skips to the next "(" followed by a construct keyword.
constexpr int16_t RESYNC = -99;

// Diagnostic levels of report_message.
constexpr int LEVEL_ERROR = -1;
constexpr int LEVEL_WARNING = -2;

// Settings of a run, set from the command line or by the menu shell. They
// live for the whole process.
struct Settings {
  int16_t verbose = 0;
  int16_t show_summaries = 0;
  int16_t cross_reference = 0;
  int16_t show_external_summary = 0;
  int16_t create_definitions = 0;
  int16_t style_warnings = 1;
  int16_t add_rule_values = 0;
  int16_t max_field_values = 5;
  int16_t verify_with_defrelations = 1;
  int16_t analyze_trace = 0;
  int16_t memory_trace = 0;
};
extern Settings settings;

// Sets every setting but max_field_values to its default.
void set_default_settings();

// The rule files of a run, in command-line order. Diagnostics tell files
// apart by slot, so a slot's address is the file's identity.
struct FileTable {
  char names[kMaxFiles][kMaxFileNameLength + 1] = {};
  int count = 0;
};

class InputStream;

// State of the run in progress.
struct RunState {
  int batch_mode = 0;
  int32_t error_count = 0;
  int32_t warning_count = 0;
  int32_t line_number = 0;
  const char* current_file_name = nullptr;       // a FileTable slot or "none"
  const char* current_construct_name = nullptr;  // shown as "(null)" when unset
  InputStream* current_input = nullptr;
  int file_had_message = 0;
};
extern RunState run;

#endif  // NOLT_NOLT_H_
