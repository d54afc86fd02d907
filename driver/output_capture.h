// Test support, used only by the unit tests: a sink that keeps what NOLT
// shows in the forms the tests compare, a sink for death tests, and a guard
// that restores the run-wide settings and run state.
#ifndef NOLT_DRIVER_OUTPUT_CAPTURE_H_
#define NOLT_DRIVER_OUTPUT_CAPTURE_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "driver/output.h"
#include "nolt.h"

namespace nolt_test {

// Keeps every piece of text shown; each form is cleared on its own.
class CaptureSink : public OutputSink {
 public:
  void output_text(std::string_view piece) override {
    text.append(piece);
    plain.append(piece);
    framed.append(piece);
  }

  void output_message(std::string_view header, std::string_view body) override {
    text.append(header).append(body);
    framed.append("[").append(header).append("|").append(body).append("]");
    headers.emplace_back(header);
    bodies.emplace_back(body);
    std::string_view message = message_of(body);
    messages.emplace_back(message);
    // The header is "\n" and the level label ("ERROR  " or "Warning").
    std::string level = header.substr(1, 1) == "E" ? "E " : "W ";
    log.push_back(level.append(message));
  }

  // Returns text and clears it.
  std::string take() {
    std::string out;
    out.swap(text);
    return out;
  }

  // The message part of a body: the body is the construct name, a line
  // break, seven blanks and the message.
  static std::string_view message_of(std::string_view body) {
    size_t start = body.find("\n       ");
    return start == std::string_view::npos ? body : body.substr(start + 8);
  }

  std::string text;     // everything in order, a diagnostic as header + body
  std::string plain;    // only the text that is not a diagnostic
  std::string framed;   // as text, a diagnostic as "[header|body]"
  std::vector<std::string> headers;
  std::vector<std::string> bodies;
  std::vector<std::string> messages;  // the message parts
  std::vector<std::string> log;       // "E message" / "W message"
};

// Writes everything to standard error, where death tests look for it.
class StderrSink : public OutputSink {
 public:
  void output_text(std::string_view piece) override {
    std::fwrite(piece.data(), 1, piece.size(), stderr);
  }
  void output_message(std::string_view header, std::string_view body) override {
    output_text(header);
    output_text(body);
  }
};

// Sends all output to standard error (inside a death test's statement).
inline void use_stderr_output() {
  static StderrSink sink;
  run.batch_mode = 0;
  set_output_sink(&sink);
}

// Saves settings and run on construction and restores them on destruction.
class RunStateGuard {
 public:
  RunStateGuard() : settings_(settings), run_(run) {}
  ~RunStateGuard() {
    settings = settings_;
    run = run_;
  }
  RunStateGuard(const RunStateGuard&) = delete;
  RunStateGuard& operator=(const RunStateGuard&) = delete;

 private:
  Settings settings_;
  RunState run_;
};

}  // namespace nolt_test

#endif  // NOLT_DRIVER_OUTPUT_CAPTURE_H_
