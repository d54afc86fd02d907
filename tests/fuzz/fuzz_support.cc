/*
 * Gives the fuzz targets their scratch files and runs one whole analysis in-process on them. A
 * target asks scratch_path for names, fills the files with write_file and hands the paths to
 * run_fuzz_analysis, which resets the global settings, routes all text to a sink and looks for the
 * closing banner. The scratch directory, the sink and the file table live as long as the process
 * and are shared by all its runs. Any failure aborts, which the fuzzer records as a crash.
 */
#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "driver/driver.h"
#include "driver/output.h"
#include "nolt.h"

namespace {

constexpr std::string_view kClosingBanner = "====================  NOLT ANALYSIS COMPLETED  ===================";

// Drops the text but remembers whether the closing banner went by.
class DiscardSink : public OutputSink {
 public:
  // The banner has to arrive whole within one call, as text is not joined across calls.
  void output_text(std::string_view text) override {
    if (text.find(kClosingBanner) != std::string_view::npos) saw_banner_ = true;
  }
  void output_message(std::string_view, std::string_view) override {}

  bool saw_banner() const { return saw_banner_; }
  void clear() { saw_banner_ = false; }

 private:
  bool saw_banner_ = false;
};

std::string scratch_dir;

// rmdir removes only an empty directory, so a new scratch file name has to be added to this list
// too.
void remove_scratch_dir() {
  for (const char* name : {"r.qrl", "t.trc", "d.out"}) {
    std::string path = scratch_dir + "/" + name;
    unlink(path.c_str());
  }
  rmdir(scratch_dir.c_str());
}

}  // namespace

std::string scratch_path(const char* name) {
  if (scratch_dir.empty()) {
    for (const char* base : {"/dev/shm", "/tmp"}) {
      std::string pattern = std::string(base) + "/nolt-fuzz-XXXXXX";
      if (mkdtemp(pattern.data()) != nullptr) {
        scratch_dir = pattern;
        break;
      }
    }
    if (scratch_dir.empty()) {
      std::perror("nolt fuzz: no scratch directory");
      std::abort();
    }
    // Reached only while scratch_dir was still empty, so the cleanup is registered once.
    std::atexit(remove_scratch_dir);
  }
  return scratch_dir + "/" + name;
}

void write_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  // The size test lets a caller pass a null pointer with size 0 to get an empty file.
  if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) ||
      std::fclose(file) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

void run_fuzz_analysis(const std::string& rule_path, const std::string& trace_path,
                       const FuzzSettings& fuzz_settings) {
  static DiscardSink sink;
  static FileTable files;
  static std::string definition_path = scratch_path("d.out");

  // The settings are global and still hold the values of the run before, so the defaults come
  // first and the choices of this run after them.
  set_default_settings();
  settings.show_summaries = 1;
  settings.cross_reference = 1;
  settings.show_external_summary = 1;
  settings.create_definitions = 1;
  settings.verbose = static_cast<int16_t>(fuzz_settings.verbose);
  settings.style_warnings = static_cast<int16_t>(fuzz_settings.style_warnings);
  settings.verify_with_defrelations = static_cast<int16_t>(fuzz_settings.verify_with_defrelations);
  settings.add_rule_values = static_cast<int16_t>(fuzz_settings.add_rule_values);
  settings.max_field_values = static_cast<int16_t>(fuzz_settings.max_field_values);
  settings.memory_trace = static_cast<int16_t>(fuzz_settings.memory_trace);
  settings.analyze_trace = trace_path.empty() ? 0 : 1;

  if (rule_path.size() > static_cast<size_t>(kMaxFileNameLength)) std::abort();
  // The copy below brings no terminator, so the entry is zeroed first; this also clears the tail
  // of a longer earlier path.
  std::memset(files.names[0], 0, sizeof files.names[0]);
  std::memcpy(files.names[0], rule_path.data(), rule_path.size());
  files.count = 1;

  run.batch_mode = 0;
  set_output_sink(&sink);
  // The sink outlives a run, and a banner left over from the last one would hide a run that
  // stopped early.
  sink.clear();
  run_analysis(1, files, definition_path.c_str(),
               trace_path.empty() ? nullptr : trace_path.c_str());
  set_output_sink(nullptr);
  if (!sink.saw_banner()) {
    std::fprintf(stderr, "nolt fuzz: the run ended without its closing banner\n");
    std::abort();
  }
}
