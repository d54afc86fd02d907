// Every piece of text NOLT shows passes through here: diagnostics through
// report_message, everything else through emit_text and print_wrapped.
#ifndef NOLT_DRIVER_OUTPUT_H_
#define NOLT_DRIVER_OUTPUT_H_

#include <bit>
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

// Decimal and text forms written at a cursor, for hot paths that print
// without printf. Each writes what the printf conversion named beside it
// would print and returns the end of what it wrote.
namespace text_form {

// Characters in the longest decimal form, "-9223372036854775808".
inline constexpr size_t kLongestNumber = 20;
inline constexpr char kBlanks[kLongestNumber + 1] = "                    ";
static_assert(sizeof kBlanks == kLongestNumber + 1 && kBlanks[kLongestNumber - 1] == ' ');

// 10 to the power of the index, for 0 to 19.
inline constexpr unsigned long long kPowersOfTen[20] = {
    1ULL,
    10ULL,
    100ULL,
    1000ULL,
    10000ULL,
    100000ULL,
    1000000ULL,
    10000000ULL,
    100000000ULL,
    1000000000ULL,
    10000000000ULL,
    100000000000ULL,
    1000000000000ULL,
    10000000000000ULL,
    100000000000000ULL,
    1000000000000000ULL,
    10000000000000000ULL,
    100000000000000000ULL,
    1000000000000000000ULL,
    10000000000000000000ULL};

// "00" to "99", so that the digits go two at a time.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline char* put_text(char* out, std::string_view piece) {
  if (!piece.empty()) std::memcpy(out, piece.data(), piece.size());
  return out + piece.size();
}

// "%.Ns": at most limit bytes of text, up to its terminator; a null
// pointer prints as glibc prints it.
inline char* put_prefix(char* out, const char* piece, size_t limit) {
  if (piece == nullptr) return limit >= 6 ? put_text(out, "(null)") : out;
  return put_text(out, std::string_view(piece, strnlen(piece, limit)));
}

// "%*lld": the decimal form of value, padded on the left to width (a width
// of 0 or less adds none). out has room for max(width, kLongestNumber)
// bytes.
inline char* put_number(char* out, long long value, int width = 0) {
  // Most counts are one or two digits in a short field.
  if (static_cast<unsigned long long>(value) < 100 && width <= static_cast<int>(kLongestNumber)) {
    size_t length = value < 10 ? 1 : 2;
    if (width > 0 && static_cast<size_t>(width) > length) {
      std::memcpy(out, kBlanks, kLongestNumber);
      out += static_cast<size_t>(width) - length;
    }
    if (value < 10) {
      *out = static_cast<char>('0' + value);
    } else {
      std::memcpy(out, kDigitPairs + 2 * value, 2);
    }
    return out + length;
  }
  // The magnitude in unsigned arithmetic, so that the most negative value
  // has one too.
  unsigned long long magnitude = static_cast<unsigned long long>(value);
  if (value < 0) magnitude = 0ULL - magnitude;
  // The digit count from the bit length: t is the count or one less.
  // Setting the lowest bit changes no count and gives 0 its one digit.
  unsigned long long odd = magnitude | 1;
  unsigned t = static_cast<unsigned>(std::bit_width(odd)) * 1233 >> 12;
  size_t digits = t + (odd >= kPowersOfTen[t] ? 1 : 0);
  size_t length = digits + (value < 0 ? 1 : 0);
  if (width > 0 && static_cast<size_t>(width) > length) {
    size_t pad = static_cast<size_t>(width) - length;
    // The usual short pad is one fixed-size store; the digits written next
    // cover the blanks beyond it.
    if (pad <= kLongestNumber)
      std::memcpy(out, kBlanks, kLongestNumber);
    else
      std::memset(out, ' ', pad);
    out += pad;
  }
  if (value < 0) *out++ = '-';
  char* end = out + digits;
  char* digit = end;
  while (magnitude >= 100) {
    digit -= 2;
    std::memcpy(digit, kDigitPairs + 2 * (magnitude % 100), 2);
    magnitude /= 100;
  }
  if (magnitude >= 10) {
    digit -= 2;
    std::memcpy(digit, kDigitPairs + 2 * magnitude, 2);
  } else {
    *--digit = static_cast<char>('0' + magnitude);
  }
  return end;
}

}  // namespace text_form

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
      size_ = static_cast<size_t>(text_form::put_number(small_ + size_, value, width) - small_);
      return *this;
    }
    return number_outside(value, width);
  }
  std::string_view view() const {
    return spilled_ ? std::string_view(large_) : std::string_view(small_, size_);
  }
  // Empties the line for the next text.
  void clear() {
    size_ = 0;
    spilled_ = false;
    large_.clear();
  }

 private:
  static constexpr size_t kLongestNumber = text_form::kLongestNumber;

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

  char small_[200];
  size_t size_ = 0;
  bool spilled_ = false;
  std::string large_;
};

// Bytes standard output holds in batch mode before it is written.
inline constexpr size_t kStdoutBufferSize = size_t{1} << 16;

// Writing straight into buffered standard output, for hot paths that print
// many short lines. output_room returns where up to length bytes may be
// written when text goes to standard output and that many bytes fit the
// buffer as it stands; otherwise nullptr. output_commit ends such a write
// at end. Text written this way is flushed exactly as the same text shown
// through emit_text would be, since neither path flushes when it fits.
char* output_room(size_t length);
void output_commit(const char* end);

// Writes the pieces of text a filler produces at a cursor with no bounds
// checks; the caller reserved the room.
class TextCursor {
 public:
  explicit TextCursor(char* at) : at_(at) {}
  TextCursor& text(std::string_view piece) {
    at_ = text_form::put_text(at_, piece);
    return *this;
  }
  TextCursor& prefix(const char* piece, size_t limit) {
    at_ = text_form::put_prefix(at_, piece, limit);
    return *this;
  }
  TextCursor& number(long long value, int width = 0) {
    at_ = text_form::put_number(at_, value, width);
    return *this;
  }
  // The text so far stays where it is: it all goes out in one write.
  void end_piece() {}
  char* end() const { return at_; }

 private:
  char* at_;
};

// The same calls, each piece shown through emit_text when it ends.
class PieceLine {
 public:
  PieceLine& text(std::string_view piece) {
    line_.text(piece);
    return *this;
  }
  PieceLine& prefix(const char* piece, size_t limit) {
    line_.prefix(piece, limit);
    return *this;
  }
  PieceLine& number(long long value, int width = 0) {
    line_.number(value, width);
    return *this;
  }
  void end_piece();

 private:
  TextLine line_;
};

// Shows the pieces fill(writer) produces, ungated. When at most max_length
// bytes in all fit standard output's buffer, they are written there in
// place; otherwise each piece is shown on its own through emit_text, so
// that the flushes fall where separate pieces put them. fill calls
// end_piece() between pieces; the last one ends here.
template <typename Fill>
inline void emit_pieces(size_t max_length, Fill&& fill) {
  if (char* out = output_room(max_length)) {
    TextCursor cursor(out);
    fill(cursor);
    output_commit(cursor.end());
    return;
  }
  PieceLine line;
  fill(line);
  line.end_piece();
}

// Forgets the file whose processing banner was printed last.
void clear_banner_file();

// Writes buffered standard output.
void flush_output();

// Restores the terminal (installed by the menu shell) before a fatal end.
void set_fatal_hook(void (*hook)());

// Ends the process with status 1 after flushing output.
[[noreturn]] void fatal_exit();

#endif  // NOLT_DRIVER_OUTPUT_H_
