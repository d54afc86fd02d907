// Every piece of text NOLT shows passes through here: diagnostics through
// report_message, everything else through emit_text and print_wrapped.
#ifndef NOLT_DRIVER_OUTPUT_H_
#define NOLT_DRIVER_OUTPUT_H_

#include <cstddef>
#include <string>
#include <string_view>

// Where text goes when it does not go to standard output: the menu shell
// installs its output window here.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void output_text(std::string_view text) = 0;
  // A diagnostic as its line start (header) and the rest (body).
  virtual void output_message(std::string_view header, std::string_view body) = 0;
};

// Installs the sink used while batch_mode is 0; nullptr removes it.
void set_output_sink(OutputSink* sink);

// Shows text unchanged; gated text vanishes while style warnings are off.
void emit_text(std::string_view text, int gated = 0);

// Composes, counts and (by level) shows one diagnostic.
void report_message(int level, std::string_view message);

// Shows text broken at 80 columns; continuation lines start with indent
// blanks. The column budget persists between calls.
void print_wrapped(std::string_view text, int indent);

// printf-style formatting into a string of any length.
std::string format_text(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// Forgets the file whose processing banner was printed last.
void clear_banner_file();

// Writes buffered standard output.
void flush_output();

// Restores the terminal (installed by the menu shell) before a fatal end.
void set_fatal_hook(void (*hook)());

// Ends the process with status 1 after flushing output.
[[noreturn]] void fatal_exit();

#endif  // NOLT_DRIVER_OUTPUT_H_
