/*
 * Compares files by device and inode when both exist, and by resolved path otherwise, so that an
 * output file not yet made can still be matched.
 */
#include "driver/same_file.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>

std::string resolved_path(const char* name) {
  if (name == nullptr || name[0] == '\0') return std::string();
  char resolved[PATH_MAX];
  if (realpath(name, resolved) != nullptr) return resolved;
  // A file not yet made: resolve its directory and keep the last part.
  std::string path(name);
  size_t slash = path.find_last_of('/');
  std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
  // For "/new.out" the slash is at 0 and the part before it is empty, which means the root.
  if (directory.empty()) directory = "/";
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (realpath(directory.c_str(), resolved) == nullptr) return path;
  std::string result(resolved);
  // The root already ends in a slash; adding one would give "//new.out".
  if (result != "/") result += '/';
  return result + last;
}

bool same_file(const char* a, const char* b) {
  if (a == nullptr || b == nullptr || a[0] == '\0' || b[0] == '\0') return false;
  struct stat sa, sb;
  if (stat(a, &sa) == 0 && stat(b, &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return resolved_path(a) == resolved_path(b);
}
