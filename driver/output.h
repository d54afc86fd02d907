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

// Builds one piece of text without printf, for hot paths. Each call
// appends what the printf conversion named beside it would print.
class TextLine {
 public:
  TextLine& text(std::string_view piece) {
    append(piece.data(), piece.size());
    return *this;
  }
  // "%.Ns": at most limit bytes of text, up to its terminator.
  TextLine& prefix(const char* piece, size_t limit);
  // "%*lld": the decimal form of value, padded on the left to width.
  TextLine& number(long long value, int width = 0);
  std::string_view view() const {
    return spilled_ ? std::string_view(large_) : std::string_view(small_, size_);
  }

 private:
  // Short texts stay in small_; a longer one moves to large_.
  void append(const char* data, size_t length);

  char small_[200];
  size_t size_ = 0;
  bool spilled_ = false;
  std::string large_;
};

// Forgets the file whose processing banner was printed last.
void clear_banner_file();

// Writes buffered standard output.
void flush_output();

// Restores the terminal (installed by the menu shell) before a fatal end.
void set_fatal_hook(void (*hook)());

// Ends the process with status 1 after flushing output.
[[noreturn]] void fatal_exit();

#endif  // NOLT_DRIVER_OUTPUT_H_
