#include "driver/output.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
  void flush() {
    if (used_ > 0) std::fwrite(buffer_, 1, used_, stdout);
    used_ = 0;
    std::fflush(stdout);
  }

 private:
  void write_after_flush(std::string_view text);

  char buffer_[1 << 16];
  size_t used_ = 0;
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

std::string format_text(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
  std::string text(static_cast<size_t>(n), '\0');
  va_start(args, format);
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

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
  form.resize(put_number(form.data(), value, width));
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
