// Runs the end-to-end cases of one case file against the nolt binary.
// Usage: e2e_runner NOLT CASE-FILE   (the format is in tests/README.md)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One case as parse_cases builds it, line by line, from its "=== " heading down to the next
// heading. run_case only reads it.
struct Case {
  std::string name;
  int line = 0;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> files;
  // Tells an empty stdout block from no stdout block at all: the first demands empty output, the
  // second leaves the output unchecked.
  bool has_stdout = false;
  std::string expected_stdout;
  // A case without an exit line expects status 1, so a case that should succeed has to say "exit
  // 0".
  int expected_exit = 1;
  std::vector<std::pair<std::string, std::string>> written;
  std::vector<std::string> absent;
};

// Ends the whole runner with status 2, which keeps a broken setup or case file apart from the
// status 1 that main returns for failed cases.
[[noreturn]] void die(const std::string& message) {
  std::cerr << "e2e_runner: " << message << "\n";
  std::exit(2);
}

// Splits on spaces only; a single-quoted stretch is taken literally and joins whatever touches it.
// For example, a'b c'd '' gives two arguments, "ab cd" and the empty string. There is no escape
// character, so an argument cannot hold a single quote.
std::vector<std::string> split_args(const std::string& text, int line) {
  std::vector<std::string> args;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
    std::string arg;
    bool any = false;
    while (i < text.size() && text[i] != ' ') {
      if (text[i] == '\'') {
        size_t close = text.find('\'', i + 1);
        if (close == std::string::npos) die("unclosed quote at line " + std::to_string(line));
        arg += text.substr(i + 1, close - i - 1);
        i = close + 1;
      } else {
        arg += text[i++];
      }
      any = true;
    }
    if (any) args.push_back(arg);
  }
  return args;
}

std::vector<Case> parse_cases(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  std::vector<Case> cases;
  size_t i = 0;
  // Collects the '|' lines at the cursor i and leaves i on the first line that is not part of the
  // block. The lines "| a" and "|" give "a", a newline and one more newline. With no '|' line the
  // block is empty.
  auto read_block = [&](std::string* out) {
    out->clear();
    while (i < lines.size() && !lines[i].empty() && lines[i][0] == '|') {
      const std::string& l = lines[i++];
      if (l.size() > 1) {
        // The cursor has already moved past l, so i is the 1-based number of the bad line.
        if (l[1] != ' ') die(path + ":" + std::to_string(i) + ": a block line is '|' or '| text'");
        out->append(l, 2, std::string::npos);
      }
      out->push_back('\n');
    }
    // Each block line adds a newline, so content whose last line lacks one needs this marker: "|
    // a" followed by it gives just "a". After an empty block the marker is consumed and changes
    // nothing.
    if (i < lines.size() && lines[i] == "\\ no newline") {
      if (!out->empty()) out->pop_back();
      ++i;
    }
  };
  while (i < lines.size()) {
    // The reference stays good while read_block moves i, because lines no longer changes once the
    // file has been read.
    const std::string& line = lines[i];
    int number = static_cast<int>(i) + 1;
    // Blank and '#' lines are skipped between entries, but they also end a block, so an empty line
    // of content must be written as "|".
    if (line.empty() || line[0] == '#') {
      ++i;
      continue;
    }
    if (line.rfind("=== ", 0) == 0) {
      cases.emplace_back();
      cases.back().name = line.substr(4);
      cases.back().line = number;
      ++i;
      continue;
    }
    if (cases.empty()) die(path + ":" + std::to_string(number) + ": text before the first case");
    Case& c = cases.back();
    ++i;
    if (line.rfind("args:", 0) == 0) {
      c.args = split_args(line.substr(5), number);
    } else if (line.rfind("file ", 0) == 0) {
      std::string content;
      read_block(&content);
      c.files.emplace_back(line.substr(5), content);
    } else if (line == "stdout") {
      read_block(&c.expected_stdout);
      c.has_stdout = true;
    } else if (line.rfind("exit ", 0) == 0) {
      c.expected_exit = std::atoi(line.c_str() + 5);
    } else if (line.rfind("written ", 0) == 0) {
      std::string content;
      read_block(&content);
      c.written.emplace_back(line.substr(8), content);
    } else if (line.rfind("absent ", 0) == 0) {
      c.absent.push_back(line.substr(7));
    } else {
      die(path + ":" + std::to_string(number) + ": unknown line: " + line);
    }
  }
  return cases;
}

// Returns false, with out untouched, when the file cannot be opened. An empty file gives true and
// an empty string, which is how run_case tells "not written" from "written empty".
bool read_file(const fs::path& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

// Creates the parent directories first, so a case may name a file such as sub/a. An existing file
// is replaced.
void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) die("cannot write " + path.string());
}

// Runs the binary in dir; returns its exit status (-1 on a signal or the
// time limit) and fills out with its standard output.
int run_binary(const std::string& binary, const std::vector<std::string>& args,
               const fs::path& dir, std::string* out, std::string* failure) {
  // Output goes to a file and not a pipe: the parent only polls until the child ends, and a child
  // that filled a pipe nobody reads would block until the time limit.
  fs::path out_path = dir / ".stdout";
  pid_t pid = fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    // Relative names in the arguments resolve inside the case directory. The binary path must
    // therefore be absolute, which main sees to.
    if (chdir(dir.c_str()) != 0) _exit(127);
    int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null_fd = open("/dev/null", O_RDONLY);
    // The child leaves through _exit, since a normal exit would flush its copy of the parent's
    // buffered output a second time. Status 127 then reaches the parent like any other exit
    // status.
    if (fd < 0 || null_fd < 0) _exit(127);
    dup2(null_fd, 0);
    dup2(fd, 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  // The child gets 120 seconds. The loop polls every 2 ms, as a blocking waitpid could not notice
  // the deadline.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child so that no zombie stays behind for the rest of the run.
      waitpid(pid, &status, 0);
      *failure = "timed out";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  read_file(out_path, out);
  fs::remove(out_path);
  if (WIFSIGNALED(status)) {
    *failure = std::string("killed by signal ") + strsignal(WTERMSIG(status));
    return -1;
  }
  return WEXITSTATUS(status);
}

// Both texts go through files in the case directory because diff needs names to open. cat -A makes
// trailing blanks, tabs and missing final newlines visible, and head keeps a large difference to
// 80 lines.
void show_diff(const fs::path& dir, const std::string& what, const std::string& expected,
               const std::string& actual) {
  fs::path e = dir / ".expected", a = dir / ".actual";
  write_file(e, expected);
  write_file(a, actual);
  // The flush puts this heading ahead of the output of diff, which a separate process writes.
  std::cout << "  " << what << " differs (--- expected, +++ actual):\n" << std::flush;
  std::string command = "diff -u --label expected --label actual '" + e.string() + "' '" +
                        a.string() + "' | cat -A | head -80";
  if (std::system(command.c_str()) < 0) std::cout << "  (diff failed)\n";
  fs::remove(e);
  fs::remove(a);
}

// Runs one case in a fresh directory and makes every check even after one has failed, so a single
// run shows all the differences.
bool run_case(const std::string& binary, const std::string& case_file, const Case& c) {
  // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
  // characters.
  char pattern[] = "/tmp/nolt-e2e-XXXXXX";
  if (mkdtemp(pattern) == nullptr) die("mkdtemp failed");
  fs::path dir = pattern;
  for (const auto& [name, content] : c.files) write_file(dir / name, content);

  std::string out, failure;
  int status = run_binary(binary, c.args, dir, &out, &failure);
  bool ok = true;
  // Prints the FAIL heading on the first call only. An empty reason prints just the heading, for
  // callers that go on to show_diff.
  auto fail = [&](const std::string& why) {
    if (ok) std::cout << "FAIL " << case_file << ":" << c.line << ": " << c.name << "\n";
    ok = false;
    if (!why.empty()) std::cout << "  " << why << "\n";
  };
  if (status < 0) {
    fail(failure);
  } else if (status != c.expected_exit) {
    fail("exit status " + std::to_string(status) + ", expected " +
         std::to_string(c.expected_exit));
  }
  if (c.has_stdout && out != c.expected_stdout) {
    fail("");
    show_diff(dir, "standard output", c.expected_stdout, out);
  }
  for (const auto& [name, expected] : c.written) {
    std::string actual;
    if (!read_file(dir / name, &actual)) {
      fail("file " + name + " was not written");
    } else if (actual != expected) {
      fail("");
      show_diff(dir, "file " + name, expected, actual);
    }
  }
  for (const std::string& name : c.absent)
    if (fs::exists(dir / name)) fail("file " + name + " was written");
  // A failed case keeps its directory, with its input and written files, for a look by hand.
  if (ok) fs::remove_all(dir);
  else std::cout << "  (files kept in " << dir.string() << ")\n";
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) die("usage: e2e_runner NOLT CASE-FILE");
  // Made absolute before any case runs, because each child changes its directory before it
  // executes the binary.
  std::string binary = fs::absolute(argv[1]).string();
  std::vector<Case> cases = parse_cases(argv[2]);
  int passed = 0, failed = 0;
  for (const Case& c : cases) {
    if (run_case(binary, argv[2], c))
      ++passed;
    else
      ++failed;
  }
  std::cout << passed << " passed, " << failed << " failed\n";
  // A case file that holds no cases counts as a failure, so an emptied file cannot pass unnoticed.
  return failed == 0 && passed > 0 ? 0 : 1;
}
