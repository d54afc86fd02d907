// The program's entry: batch mode with arguments, the menu shell without.
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"
#include "driver/output.h"
#include "shell/shell.h"

namespace {

// The flush comes first because std::exit does not write out the program's own output buffer. A
// completed run and a refused command line both end here with status 1.
[[noreturn]] void finish() {
  flush_output();
  std::exit(1);
}

[[noreturn]] void limit_error(const std::string& message, const char* note) {
  report_message(LEVEL_ERROR, message);
  emit_text(note);
  emit_text("Please change the flag to GENERIC(nolt) and recompile and relink the files"
            " - Use the makefile provided\n");
  finish();
}

}  // namespace

void nolt_main(int argc, char** argv) {
  if (argc <= 1) {
    run.batch_mode = 0;
    run_shell();
  }
  // Set before parsing, because batch mode is what sends the parser's messages to the standard
  // output buffer.
  run.batch_mode = 1;

  const char* definition_file = nullptr;
  const char* trace_file = nullptr;
  if (parse_options(&argc, argv, &definition_file, &trace_file) == -1) finish();

  // parse_options has already taken the options and their values out of argv, so what follows the
  // program name is rule files alone.
  int file_count = argc - 1;
  if (file_count > kMaxFiles)
    limit_error(format_text("Too many files, limit is %d\n", kMaxFiles),
                "NOTE!!! If you wish to have more files\n");

  static FileTable files;
  for (int i = 0; i < file_count; ++i) {
    const char* name = argv[i + 1];
    if (std::strlen(name) > static_cast<size_t>(kMaxFileNameLength))
      limit_error(format_text("File %s is too long, limit is %d\n", name, kMaxFileNameLength + 1),
                  "NOTE!!! If you wish to have the longer file name\n");
    std::strcpy(files.names[i], name);
  }
  files.count = file_count;

  run_analysis(file_count, files, definition_file, trace_file);
  finish();
}
