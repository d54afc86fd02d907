// Every piece of text NOLT shows passes through here: diagnostics through
// report_message, everything else through emit_text and print_wrapped.
#ifndef NOLT_DRIVER_OUTPUT_H_
#define NOLT_DRIVER_OUTPUT_H_

#include <cstddef>
#include <cstring>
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
// appends what the printf conversion named beside it would print. Pieces
// that fit the inline buffer are copied in place without a call; only a
// text longer than the buffer takes the out-of-line path.
class TextLine {
 public:
  // Provided so that TextLine() leaves the buffer unfilled instead of
  // zeroing it first.
  TextLine() {}

  TextLine& text(std::string_view piece) {
    append(piece.data(), piece.size());
    return *this;
  }
  // "%.Ns": at most limit bytes of text, up to its terminator.
  TextLine& prefix(const char* piece, size_t limit) {
    if (piece == nullptr) return null_prefix(limit);
    append(piece, strnlen(piece, limit));
    return *this;
  }
  // "%-*s": the whole piece, padded with blanks on the right to width
  // (a width of 0 or less adds none).
  TextLine& padded(std::string_view piece, int width) {
    append(piece.data(), piece.size());
    if (width > 0 && piece.size() < static_cast<size_t>(width))
      blanks(static_cast<size_t>(width) - piece.size());
    return *this;
  }
  // "%*lld": the decimal form of value, padded on the left to width (a
  // width of 0 or less adds none).
  TextLine& number(long long value, int width = 0) {
    size_t room = sizeof small_ - size_;
    if (!spilled_ && room >= kLongestNumber && (width <= 0 || static_cast<size_t>(width) <= room)) {
      size_ += put_number(small_ + size_, value, width);
      return *this;
    }
    return number_outside(value, width);
  }
  std::string_view view() const {
    return spilled_ ? std::string_view(large_) : std::string_view(small_, size_);
  }

 private:
  // Characters in the longest decimal form, "-9223372036854775808".
  static constexpr size_t kLongestNumber = 20;
  static constexpr char kBlanks[kLongestNumber + 1] = "                    ";
  static_assert(sizeof kBlanks == kLongestNumber + 1 && kBlanks[kLongestNumber - 1] == ' ');

  // Short texts stay in small_; a longer one moves to large_.
  void append(const char* data, size_t length) {
    if (!spilled_ && length <= sizeof small_ - size_) {
      if (length > 0) std::memcpy(small_ + size_, data, length);
      size_ += length;
      return;
    }
    append_outside(data, length);
  }
  void append_outside(const char* data, size_t length);
  void blanks(size_t count);
  TextLine& null_prefix(size_t limit);
  TextLine& number_outside(long long value, int width);

  // Writes the form number() appends at out, which has room for
  // max(width, kLongestNumber) bytes; returns the bytes written.
  static size_t put_number(char* out, long long value, int width) {
    // The magnitude in unsigned arithmetic, so that the most negative
    // value has one too.
    unsigned long long magnitude = static_cast<unsigned long long>(value);
    if (value < 0) magnitude = 0ULL - magnitude;
    size_t length = value < 0 ? 2 : 1;
    for (unsigned long long rest = magnitude; rest >= 10; rest /= 10) ++length;
    size_t written = length;
    if (width > 0 && static_cast<size_t>(width) > length) {
      size_t pad = static_cast<size_t>(width) - length;
      // The usual short pad is one fixed-size store; the digits written
      // next cover the blanks beyond it.
      if (pad <= kLongestNumber)
        std::memcpy(out, kBlanks, kLongestNumber);
      else
        std::memset(out, ' ', pad);
      out += pad;
      written += pad;
    }
    if (value < 0) *out = '-';
    char* digit = out + length;
    do {
      *--digit = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    return written;
  }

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
