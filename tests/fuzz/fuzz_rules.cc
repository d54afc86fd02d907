// Fuzz target: the input bytes are a rule file. Each input is analysed
// twice, once with every check and report on and once with the other
// settings flipped (no style warnings, no verification, rule values added
// to the definitions, one value per field, verbose, memory trace), so both
// sides of every setting meet the same bytes; the second run also exercises
// the reset after a run that filled the knowledge base. The first run reads
// the file ahead on a second thread, as large files are read; the second
// token by token.
#include <cstddef>
#include <cstdint>

#include "nolt.h"
#include "reader/scanner.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string rule_path = scratch_path("r.qrl");
  write_file(rule_path, data, size);

  FuzzSettings checks_on;
  set_read_ahead_bytes(0);
  run_fuzz_analysis(rule_path, "", checks_on);
  set_read_ahead_bytes(kReadAheadBytes);

  FuzzSettings flipped;
  flipped.verbose = 1;
  flipped.style_warnings = 0;
  flipped.verify_with_defrelations = 0;
  flipped.add_rule_values = 1;
  flipped.max_field_values = 1;
  flipped.memory_trace = 1;
  run_fuzz_analysis(rule_path, "", flipped);
  return 0;
}
