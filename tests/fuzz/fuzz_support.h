// Shared by the fuzz targets: a private scratch directory, a sink that drops
// the text of a run, and one whole analysis run with chosen settings.
#ifndef NOLT_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define NOLT_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>

// The settings one fuzz run uses; the rest keep their defaults.
struct FuzzSettings {
  int verbose = 0;
  int style_warnings = 1;
  int verify_with_defrelations = 1;
  int add_rule_values = 0;
  int max_field_values = 5;
  int memory_trace = 0;
};

// A path in the process's private scratch directory (created on first use
// under /dev/shm, or /tmp, and removed at exit). The path is short enough
// for the rule-file table.
std::string scratch_path(const char* name);

// Writes size bytes at data to path; aborts when that fails.
void write_file(const std::string& path, const uint8_t* data, size_t size);

// Runs one analysis of the rule file, with the trace file when trace_path
// is not empty, and with every summary and the definition file on. Text
// goes to a sink that drops it; aborts if the run did not reach its closing
// banner.
void run_fuzz_analysis(const std::string& rule_path, const std::string& trace_path,
                       const FuzzSettings& fuzz_settings);

#endif  // NOLT_TESTS_FUZZ_FUZZ_SUPPORT_H_
