// A test's view of what the output shows through a sink.
#ifndef NOLT_DRIVER_OUTPUT_TEST_SUPPORT_H_
#define NOLT_DRIVER_OUTPUT_TEST_SUPPORT_H_

#include <string>
#include <string_view>
#include <vector>

#include "driver/output.h"

namespace output_test {

// Keeps each piece of text shown, as it was handed over.
class PieceSink : public OutputSink {
 public:
  void output_text(std::string_view piece) override { pieces.emplace_back(piece); }
  void output_message(std::string_view header, std::string_view body) override {
    pieces.emplace_back(std::string(header).append(body));
  }
  std::vector<std::string> pieces;
};

}  // namespace output_test

#endif  // NOLT_DRIVER_OUTPUT_TEST_SUPPORT_H_
