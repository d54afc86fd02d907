// The entry point, the command line and the run driver.
#ifndef NOLT_DRIVER_DRIVER_H_
#define NOLT_DRIVER_DRIVER_H_

#include "nolt.h"

class InputStream;

// Construct codes.
constexpr int CONSTRUCT_DEFRULE = 1;
constexpr int CONSTRUCT_DEFFACTS = 2;
constexpr int CONSTRUCT_DEFRELATION = 3;
constexpr int CONSTRUCT_DEFEXTERNAL = 4;
constexpr int CONSTRUCT_DEFTEMPLATE = 5;

// The program: batch mode with arguments, the menu shell without.
[[noreturn]] void nolt_main(int argc, char** argv);

// Parses the options into settings; on success argv holds the program name
// and the rule-file names. Returns 0, or -1 after a message and the usage.
int parse_options(int* argc, char** argv, const char** definition_file,
                  const char** trace_file);

// Removes argv[index], shifting the rest down; nullptr past the end.
char* take_argument(char** argv, int* argc, int index);

void print_usage();

// One analysis run over the files of the table; returns 1.
int run_analysis(int file_count, FileTable& files, const char* definition_file,
                 const char* trace_file);

// Forgets what the readers keep beside the knowledge base (indexes over
// its lists, the definition being read). Every such reader's reset is
// called from here, and the run reset calls this after the release.
void reset_readers();

// Releases the previous run's knowledge base and resets the run state.
void reset_knowledge_base();

// Construct recognition at the current token; a code or -1.
int expect_construct(InputStream* input);
int resync_to_construct(InputStream* input);

#endif  // NOLT_DRIVER_DRIVER_H_
