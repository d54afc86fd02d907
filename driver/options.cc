// The command line: options and the usage text.
#include <cctype>

#include "driver/driver.h"
#include "driver/output.h"

// Closing the gap brings the next argument to index, so a second call with the same index takes
// the one that followed. Only pointers move, so the returned text stays valid, and argv[argc] is
// null again afterwards.
char* take_argument(char** argv, int* argc, int index) {
  if (index >= *argc) return nullptr;
  char* taken = argv[index];
  for (int i = index; i + 1 < *argc; ++i) argv[i] = argv[i + 1];
  --*argc;
  argv[*argc] = nullptr;
  return taken;
}

void print_usage() {
  emit_text("\nSyntax: nolt [-options [file-name]] rule-files ");
  emit_text("[-options [file-name]] ...");
  emit_text("\nValid options are:\n");
  emit_text("     r - Display rules or deffacts summary info\n");
  emit_text("     x - Display cross referenced relations and field info\n");
  emit_text("     e - Do not display external function info\n");
  emit_text("     c - Create a file with defrelation info\n");
  emit_text("         'file-name' names the output file\n");
  emit_text("     s - Turn off style warnings and code analysis\n");
  emit_text("     l - Add rule field values to defrelation defaults\n");
  emit_text("     m - Maximum number of single field values printed\n");
  emit_text("         (follow m by a space and the new max number)\n");
  emit_text("     d - Do not use defrelations to verify rules\n");
  emit_text("     t - Analyze trace file \n");
  emit_text("         'file-name' names the trace file\n");
  emit_text("? or h - Display valid options\n");
  emit_text("     v - Be verbose\n");
  emit_text("NOTE: Options 'c', 'm', and 't' may NOT be simultaneously\n");
  emit_text("      used in the same options argument.\n");
}

namespace {

int fail(const char* message) {
  emit_text(message);
  print_usage();
  return -1;
}

// The value of -m: its leading decimal digits, growing no further than
// 32767 so a long digit string cannot overflow.
int leading_number(const char* text) {
  int value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    value = value * 10 + (*text - '0');
    // Capped after each digit, value * 10 + 9 reaches at most 327679, and the result also fits the
    // int16_t setting it ends up in.
    if (value > 32767) value = 32767;
  }
  return value;
}

}  // namespace

int parse_options(int* argc, char** argv, const char** definition_file,
                  const char** trace_file) {
  // Only a lone ? asks for help; beside other arguments it has no dash and stays in argv as a
  // rule-file name.
  if (*argc == 2 && argv[1][0] == '?' && argv[1][1] == '\0') {
    print_usage();
    return -1;
  }
  // Must come before the loop, whose letters overwrite individual defaults.
  set_default_settings();

  int index = 1;
  // index advances only past rule files. Taking an argument out already puts the next one at
  // index, so options may stand before, between or after the files.
  while (index < *argc) {
    if (argv[index][0] != '-') {
      ++index;
      continue;
    }
    const char* options = take_argument(argv, argc, index);
    bool consumed = false;  // this options argument has taken a file name
    for (const char* p = options + 1; *p != '\0'; ++p) {
      char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
      if (letter == 'C' || letter == 'M' || letter == 'T') {
        if (consumed) return fail("\nSyntax error: Simultaneous 'c', 'm', and 't' options\n");
        // The options argument is already gone, so its value is at index wherever the letter
        // stands in the group. With "-cr defs rules", c takes defs, r is still read as a letter,
        // and rules remains as a file.
        const char* value = take_argument(argv, argc, index);
        consumed = true;
        if (letter == 'C') {
          if (value == nullptr) return fail("\nNo defrelation file specified after '-c'.\n");
          settings.create_definitions = 1;
          *definition_file = value;
        } else if (letter == 'M') {
          int max = value == nullptr ? 0 : leading_number(value);
          // A missing value, "0" and "abc" all give 0 and fail here, while "12x" passes as 12.
          if (max <= 0) return fail("\n'-m' must be followed by a max length.\n");
          settings.max_field_values = static_cast<int16_t>(max);
        } else {
          if (value == nullptr) return fail("\nNo trace file specified after '-t'.\n");
          settings.analyze_trace = 1;
          *trace_file = value;
        }
        continue;
      }
      switch (letter) {
        case 'D': settings.verify_with_defrelations = 0; break;
        case 'E': settings.show_external_summary = 1; break;
        // Help returns -1 just as an error does, so the caller ends without running the analysis.
        case 'H': print_usage(); return -1;
        case 'L': settings.add_rule_values = 1; break;
        case 'R': settings.show_summaries = 1; break;
        case 'S': settings.style_warnings = 0; break;
        case 'V': settings.verbose = 1; break;
        case 'X': settings.cross_reference = 1; break;
        case 'Z': settings.memory_trace = 1; break;
        default: return fail("\nInvalid option code.");
      }
    }
  }
  // Only the program name is left once the options are gone.
  if (*argc <= 1) return fail("\nNot enough arguments! No file(s) to cross-reference.\n");
  return 0;
}
