// Used only by tests: a private directory under /tmp, removed with its
// contents when the object goes, with helpers to write and read its files.
#ifndef NOLT_DRIVER_SCRATCH_DIR_H_
#define NOLT_DRIVER_SCRATCH_DIR_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace nolt_test {

class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/nolt-test-XXXXXX";
    if (mkdtemp(pattern) != nullptr) dir_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Empty when the directory could not be made.
  const std::string& dir() const { return dir_; }
  std::string path(const char* name) const { return dir_ + "/" + name; }

  static void make(const std::string& file, const char* text) {
    std::ofstream(file, std::ios::binary) << text;
  }
  static std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string dir_;
};

}  // namespace nolt_test

#endif  // NOLT_DRIVER_SCRATCH_DIR_H_
