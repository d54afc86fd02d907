// Whether two file names lead to the same file, so that an output file of
// the shell never replaces one of the run's inputs.
#ifndef NOLT_DRIVER_SAME_FILE_H_
#define NOLT_DRIVER_SAME_FILE_H_

#include <string>

// The name with its directory resolved (the file itself need not exist).
std::string resolved_path(const char* name);

// True when both name the same existing file, or resolve to the same path.
bool same_file(const char* a, const char* b);

#endif  // NOLT_DRIVER_SAME_FILE_H_
