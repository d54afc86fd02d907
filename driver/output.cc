#include "driver/output.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "nolt.h"

namespace {

OutputSink* sink = nullptr;
void (*fatal_hook)() = nullptr;

// The file whose processing banner was printed last, by slot identity.
const char* banner_file = nullptr;

// Columns left on the current line for print_wrapped.
int wrap_budget = 80;

// Standard output in batch mode: one buffer, written when full or flushed.
class StdoutWriter {
 public:
  void write(std::string_view text) {
    if (text.size() > sizeof buffer_ - used_) {
      write_after_flush(text);
      return;
    }
    std::memcpy(buffer_ + used_, text.data(), text.size());
    used_ += text.size();
  }
  // Where length bytes may go without a flush, else nullptr.
  char* room(size_t length) {
    return length <= sizeof buffer_ - used_ ? buffer_ + used_ : nullptr;
  }
  void commit(const char* end) { used_ = static_cast<size_t>(end - buffer_); }
  void flush() {
    if (used_ > 0) std::fwrite(buffer_, 1, used_, stdout);
    used_ = 0;
    std::fflush(stdout);
  }

 private:
  void write_after_flush(std::string_view text);

  size_t used_ = 0;
  // Last, so that a write past its end meets the sanitizer's red zone.
  char buffer_[kStdoutBufferSize];
};

StdoutWriter stdout_writer;

// Kept out of line so that the common write, which fits, stays small.
[[gnu::noinline]] void StdoutWriter::write_after_flush(std::string_view text) {
  flush();
  if (text.size() > sizeof buffer_) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return;
  }
  std::memcpy(buffer_ + used_, text.data(), text.size());
  used_ += text.size();
}

inline void show(std::string_view text) {
  if (run.batch_mode || sink == nullptr)
    stdout_writer.write(text);
  else
    sink->output_text(text);
}

// Shows one line-feed-free piece, broken at blanks to fit the budget.
void wrap_line(std::string_view text, int indent) {
  for (;;) {
    int length = static_cast<int>(text.size());
    if (length <= wrap_budget) {
      show(text);
      wrap_budget -= length;
      return;
    }
    // The last blank at or before the budget (index 0 does not count),
    // else the first blank after it.
    int cut = -1;
    for (int i = std::min(wrap_budget, length - 1); i >= 1; --i) {
      if (text[i] == ' ') {
        cut = i;
        break;
      }
    }
    if (cut < 0) {
      for (int i = std::max(wrap_budget + 1, 1); i < length; ++i) {
        if (text[i] == ' ') {
          cut = i;
          break;
        }
      }
    }
    if (cut < 0) {
      show(text);
      show("\n");
      wrap_budget = 80;
      return;
    }
    show(text.substr(0, cut));
    show("\n");
    show(std::string(indent > 0 ? indent : 0, ' '));
    wrap_budget = 80 - indent;
    text.remove_prefix(cut + 1);
  }
}

}  // namespace

void set_output_sink(OutputSink* new_sink) { sink = new_sink; }

void emit_text(std::string_view text, int gated) {
  if (gated && settings.style_warnings == 0) return;
  show(text);
}

void report_message(int level, std::string_view message) {
  const char* label = level == LEVEL_ERROR ? "ERROR  " : "Warning";
  if (level == LEVEL_ERROR)
    ++run.error_count;
  else
    ++run.warning_count;
  bool shown = level == LEVEL_ERROR ||
               (level == LEVEL_WARNING && settings.style_warnings == 1);
  if (!shown) return;
  run.file_had_message = 1;

  if (settings.verbose == 0 && run.current_file_name != banner_file) {
    banner_file = run.current_file_name;
    emit_text("\n\n========================  PROCESSING FILE  =======================");
    emit_text("\n\nFILENAME: ");
    emit_text(run.current_file_name != nullptr ? run.current_file_name : "(null)");
    emit_text("\n");
  }

  const char* construct =
      run.current_construct_name != nullptr ? run.current_construct_name : "(null)";
  if (run.batch_mode || sink == nullptr) {
    // "\n", the label, " (", the line number, ") in: ", the construct name
    // cut to 58 bytes and "\n        " come before the message.
    constexpr size_t kLongestHead = 1 + 7 + 2 + text_form::kLongestNumber + 6 + 58 + 9;
    if (char* out = stdout_writer.room(kLongestHead + message.size())) {
      out = text_form::put_text(out, "\n");
      out = text_form::put_text(out, std::string_view(label, 7));
      out = text_form::put_text(out, " (");
      out = text_form::put_number(out, static_cast<int>(run.line_number), 5);
      out = text_form::put_text(out, ") in: ");
      out = text_form::put_prefix(out, construct, 58);
      out = text_form::put_text(out, "\n        ");
      stdout_writer.commit(text_form::put_text(out, message));
      return;
    }
    TextLine line;
    line.text("\n").text(label).text(" (").number(static_cast<int>(run.line_number), 5);
    line.text(") in: ").prefix(construct, 58).text("\n        ").text(message);
    stdout_writer.write(line.view());
  } else {
    std::string header =
        format_text("\n%s (%5d) in: ", label, static_cast<int>(run.line_number));
    std::string body = format_text("%-.55s\n       ", construct);
    body.append(message);
    sink->output_message(header, body);
  }
}

void print_wrapped(std::string_view text, int indent) {
  for (;;) {
    size_t feed = text.find('\n');
    if (feed == std::string_view::npos) {
      if (!text.empty()) wrap_line(text, indent);
      return;
    }
    if (feed > 0) wrap_line(text.substr(0, feed), indent);
    show("\n");
    wrap_budget = 80;
    text.remove_prefix(feed + 1);
    if (text.empty()) return;
  }
}

namespace {

// Appends count blanks if they fit.
bool put_blanks(char* out, size_t capacity, size_t& used, size_t count) {
  if (count > capacity - used) return false;
  std::memset(out + used, ' ', count);
  used += count;
  return true;
}

// Appends piece, padded with blanks to width on the side left names, if
// it all fits.
bool put_field(char* out, size_t capacity, size_t& used, std::string_view piece, size_t width,
               bool left) {
  size_t pad = width > piece.size() ? width - piece.size() : 0;
  if (!left && !put_blanks(out, capacity, used, pad)) return false;
  if (piece.size() > capacity - used) return false;
  if (!piece.empty()) std::memcpy(out + used, piece.data(), piece.size());
  used += piece.size();
  return left ? put_blanks(out, capacity, used, pad) : true;
}

// Formats into out, as vsnprintf would, a format whose conversions are
// among those the messages use: %s, %d, %i and %u with the '-' flag, a
// width and a precision (for %s), either given as *, the l, ll and z sizes,
// and %%. Returns the length, or -1 when the format holds anything else
// or the text would not fit in capacity bytes; args are spent either way.
int format_common(char* out, size_t capacity, const char* format, va_list args) {
  size_t used = 0;
  const char* p = format;
  for (;;) {
    const char* mark = strchrnul(p, '%');
    size_t run_length = static_cast<size_t>(mark - p);
    if (run_length > capacity - used) return -1;
    if (run_length > 0) std::memcpy(out + used, p, run_length);
    used += run_length;
    if (*mark == '\0') return static_cast<int>(used);
    p = mark + 1;
    if (*p == '%') {
      if (used == capacity) return -1;
      out[used++] = '%';
      ++p;
      continue;
    }
    bool left = false;
    for (;; ++p) {
      if (*p == '-')
        left = true;
      else if (*p == '+' || *p == ' ' || *p == '#' || *p == '0' || *p == '\'' || *p == 'I')
        return -1;
      else
        break;
    }
    // Widths past capacity cannot fit; they leave the work to vsnprintf.
    long long width = 0;
    if (*p == '*') {
      ++p;
      width = va_arg(args, int);
      if (width < 0) {
        left = true;
        width = -width;
      }
    } else {
      for (; *p >= '0' && *p <= '9'; ++p) {
        width = width * 10 + (*p - '0');
        if (width > static_cast<long long>(capacity)) return -1;
      }
    }
    if (width > static_cast<long long>(capacity)) return -1;
    long long precision = -1;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        precision = va_arg(args, int);
        if (precision < 0) precision = -1;
      } else {
        precision = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
          precision = precision * 10 + (*p - '0');
          if (precision > (1 << 30)) return -1;
        }
      }
    }
    int size = 0;  // 1 for l, 2 for ll, 3 for z
    if (*p == 'l') {
      ++p;
      size = 1;
      if (*p == 'l') {
        ++p;
        size = 2;
      }
    } else if (*p == 'z') {
      ++p;
      size = 3;
    }
    char conversion = *p;
    if (conversion == '\0') return -1;
    ++p;
    char digits[text_form::kLongestNumber];
    std::string_view piece;
    if (conversion == 's') {
      if (size != 0) return -1;
      const char* text = va_arg(args, const char*);
      if (text == nullptr)
        piece = precision == -1 || precision >= 6 ? std::string_view("(null)") : std::string_view();
      else if (precision == -1)
        piece = std::string_view(text);
      else
        piece = std::string_view(text, strnlen(text, static_cast<size_t>(precision)));
    } else if (conversion == 'd' || conversion == 'i') {
      if (precision != -1) return -1;
      long long value = size == 0   ? va_arg(args, int)
                        : size == 1 ? va_arg(args, long)
                        : size == 2 ? va_arg(args, long long)
                                    : va_arg(args, std::make_signed_t<size_t>);
      piece = std::string_view(digits,
                               static_cast<size_t>(text_form::put_number(digits, value) - digits));
    } else if (conversion == 'u') {
      if (precision != -1) return -1;
      unsigned long long value = size == 0   ? va_arg(args, unsigned)
                                 : size == 1 ? va_arg(args, unsigned long)
                                 : size == 2 ? va_arg(args, unsigned long long)
                                             : va_arg(args, size_t);
      if (value > static_cast<unsigned long long>(LLONG_MAX)) return -1;
      piece = std::string_view(
          digits, static_cast<size_t>(
                      text_form::put_number(digits, static_cast<long long>(value)) - digits));
    } else {
      return -1;
    }
    if (!put_field(out, capacity, used, piece, static_cast<size_t>(width), left)) return -1;
  }
}

}  // namespace

std::string format_text(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = format_common(small, sizeof small, format, args);
  va_end(args);
  if (n >= 0) {
    va_end(again);
    return std::string(small, static_cast<size_t>(n));
  }
  n = std::vsnprintf(small, sizeof small, format, again);
  va_end(again);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
  std::string text(static_cast<size_t>(n), '\0');
  va_start(args, format);
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

void PieceLine::end_piece() {
  emit_text(line_.view());
  line_.clear();
}

char* output_room(size_t length) {
  return run.batch_mode || sink == nullptr ? stdout_writer.room(length) : nullptr;
}

void output_commit(const char* end) { stdout_writer.commit(end); }

void TextLine::append_outside(const char* data, size_t length) {
  if (length == 0) return;
  if (!spilled_) {
    large_.reserve(size_ + length);
    large_.assign(small_, size_);
    spilled_ = true;
  }
  large_.append(data, length);
}

void TextLine::blanks(size_t count) {
  if (!spilled_ && count <= sizeof small_ - size_) {
    std::memset(small_ + size_, ' ', count);
    size_ += count;
    return;
  }
  if (!spilled_) {
    large_.assign(small_, size_);
    spilled_ = true;
  }
  large_.append(count, ' ');
}

TextLine& TextLine::null_prefix(size_t limit) {
  // As printf prints a null pointer; texts are normally set.
  if (limit >= 6) append("(null)", 6);
  return *this;
}

TextLine& TextLine::number_outside(long long value, int width) {
  // The form is built on the side, then appended as one piece.
  size_t length = std::max(kLongestNumber, width > 0 ? static_cast<size_t>(width) : 0);
  std::string form(length, ' ');
  form.resize(static_cast<size_t>(text_form::put_number(form.data(), value, width) - form.data()));
  append(form.data(), form.size());
  return *this;
}

void clear_banner_file() { banner_file = nullptr; }

void flush_output() { stdout_writer.flush(); }

void set_fatal_hook(void (*hook)()) { fatal_hook = hook; }

void fatal_exit() {
  flush_output();
  if (fatal_hook != nullptr) fatal_hook();
  std::exit(1);
}
