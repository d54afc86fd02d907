// One analysis run: the rule files, construct recognition with recovery,
// and the end-of-run sequence of reports.
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "driver/driver.h"
#include "driver/output.h"
#include "reader/actions.h"
#include "reader/deffacts.h"
#include "reader/defrule.h"
#include "reader/deftemplate.h"
#include "reader/fields.h"
#include "reader/input.h"
#include "reader/scanner.h"
#include "reader/variables.h"
#include "report/definition_file.h"
#include "report/external_file.h"
#include "report/static_summary.h"
#include "report/summaries.h"
#include "store/alloc.h"
#include "store/records.h"
#include "store/symbol.h"
#include "trace/trace_reader.h"
#include "verify/defexternal.h"
#include "verify/defrelation.h"

namespace {

struct Keyword {
  const char* text;
  int code;
};

// Both callers of keyword_code treat only a code above zero as a match, so a construct code added
// here must be positive.
constexpr Keyword kKeywords[] = {
    {"defrule", CONSTRUCT_DEFRULE},         {"deffacts", CONSTRUCT_DEFFACTS},
    {"defrelation", CONSTRUCT_DEFRELATION}, {"defexternal", CONSTRUCT_DEFEXTERNAL},
    {"deftemplate", CONSTRUCT_DEFTEMPLATE},
};

// The construct code of the current token, or -1.
int keyword_code() {
  if (current_token.kind != TK_WORD) return -1;
  for (const Keyword& k : kKeywords)
    if (std::strcmp(current_token.text, k.text) == 0) return k.code;
  return -1;
}

// The reader's result becomes the recovery state in read_constructs: RESYNC makes it skip ahead to
// the next construct keyword, while another value makes it demand a "(" at once.
int16_t parse_construct(int code) {
  switch (code) {
    case CONSTRUCT_DEFRULE: return parse_defrule();
    case CONSTRUCT_DEFFACTS: return parse_deffacts();
    case CONSTRUCT_DEFRELATION: return parse_defrelation();
    case CONSTRUCT_DEFEXTERNAL: return parse_defexternal();
    case CONSTRUCT_DEFTEMPLATE: return parse_deftemplate();
  }
  return RESYNC;
}

void print_memory_counters() {
  emit_text(format_text("\n\nCurrent mem used: %ld", static_cast<long>(mem_current())));
  emit_text(format_text("\nMax     mem used: %ld", static_cast<long>(mem_highest())));
}

void processing_banner(const char* name) {
  emit_text("\n\n========================  PROCESSING FILE  =======================");
  emit_text(format_text("\n\nFILENAME: %s", name));
}

void finished_banner() {
  emit_text("\n\n===================  FINISHED PROCESSING FILE  ===================\n");
}

// The length of an open regular file, else 0.
uint64_t file_size(FILE* file) {
  struct stat info;
  // A pipe or device has no usable length, and the cast below would turn a negative st_size into a
  // huge one, so both give 0.
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}

// Reads every construct of one open rule file; state carries the recovery
// state from file to file.
void read_constructs(InputStream* input, int16_t* state) {
  next_token(input);
  while (current_token.kind != TK_END_OF_FILE) {
    run.current_construct_name = "none";
    // Only the first fault is reported. For "foo (defrule" expect_construct complains about foo
    // and the state becomes RESYNC; the next pass finds "(" and defrule without a second message.
    // As the state outlives the file, a construct abandoned at the end of one file lets the next
    // begin with stray tokens unreported.
    int code = *state == RESYNC ? resync_to_construct(input) : expect_construct(input);
    *state = code > 0 ? parse_construct(code) : RESYNC;
    next_token(input);
  }
}

}  // namespace

// Needs the candidate "(" as the current token. On success the keyword itself is current, not the
// token after it; on failure the offending token is, and read_constructs steps past it.
int expect_construct(InputStream* input) {
  if (current_token.kind != TK_LPAREN) {
    report_message(LEVEL_ERROR, "Expected left parenthesis to begin defrule or deffacts statement");
    return -1;
  }
  next_token(input);
  int code = keyword_code();
  if (code > 0) return code;
  // Only this first part goes through report_message, so the whole text counts as one error.
  report_message(LEVEL_ERROR, "Expected a defrule, deffacts, defrelation, ");
  emit_text("defexternal, or deftemplate construct but found a ");
  emit_text(current_token.text);
  emit_text(" construct.\n        Check that all constructs ");
  emit_text("have the proper number of matching parentheses.\n");
  return -1;
}

// Prints nothing and does not track nesting, so a "(" with a construct keyword inside the
// abandoned text also counts as a start. With ") (foo) (defrule" it passes ")", rejects foo, and
// stops on defrule.
int resync_to_construct(InputStream* input) {
  for (;;) {
    // Input that ends right after a "(" is read once more past its end, so next_token must keep
    // giving the end-of-file token or this loop would not stop.
    if (current_token.kind == TK_END_OF_FILE) return -1;
    if (current_token.kind == TK_LPAREN) {
      next_token(input);
      int code = keyword_code();
      if (code > 0) return code;
    }
    next_token(input);
  }
}

void reset_readers() {
  reset_actions_reader();
  reset_deffacts_reader();
  reset_fields_reader();
  reset_variables_reader();
  reset_defrelation_reader();
  reset_defexternal_reader();
}

void reset_knowledge_base() {
  run.current_file_name = "none";
  run.current_construct_name = "none";
  run.line_number = 1;
  run.error_count = 0;
  run.warning_count = 0;
  // Banners are remembered by the address of the file's slot, and a later run can use the same
  // slots; without this its first message could lack a banner.
  clear_banner_file();
  release_knowledge_base();
  reset_readers();
  reset_symbol_table();
  reset_scanner();
  if (settings.memory_trace) {
    // Done before the counters are printed, so that they show the memory left after the release.
    release_pools(0);
    print_memory_counters();
  }
}

// Expects file_count to be at most kMaxFiles, the number of slots in files. Returns 1 whatever the
// analysis finds; errors show in run.error_count. run.current_file_name is left pointing into
// files, so the table must outlive later messages.
int run_analysis(int file_count, FileTable& files, const char* definition_file,
                 const char* trace_file) {
  emit_text("\n           NOLT Version 1.2 (5/89)");
  emit_text("\nQUARL NOLT Tool\n");
  reset_knowledge_base();

  // Any value but RESYNC will do: the first file must open with a proper construct.
  int16_t state = 0;
  for (int i = 0; i < file_count; ++i) {
    const char* name = files.names[i];
    run.current_file_name = name;
    run.line_number = 1;
    FILE* file = std::fopen(name, "r");
    // A file that cannot be opened costs one error and the run goes on with the next; the recovery
    // state stays as it was.
    if (file == nullptr) {
      report_message(LEVEL_ERROR, format_text("Error opening file \"%s\"", name));
      continue;
    }
    run.file_had_message = 0;
    if (settings.verbose) processing_banner(name);
    InputStream input(file);
    // Points at a local of this loop pass, so it must be cleared before input goes out of scope.
    run.current_input = &input;
    start_stream(&input, file_size(file));
    read_constructs(&input, &state);
    end_stream(&input);
    run.current_input = nullptr;
    // In a quiet run the opening banner comes from report_message with the first message shown, so
    // the closing one is printed only if there was such a message.
    if (settings.verbose || run.file_had_message) finished_banner();
    std::fclose(file);
  }

  if (settings.analyze_trace) {
    if (trace_file == nullptr) trace_file = "";  // a name that cannot be opened
    // Cleared so that messages from the last rule file do not bring up a closing banner for the
    // trace.
    run.file_had_message = 0;
    if (settings.verbose) processing_banner(trace_file);
    read_trace_file(trace_file);
    if (settings.verbose || run.file_had_message) finished_banner();
  }

  const KnowledgeBase& kb = knowledge_base;
  print_static_summary(kb.deffacts_list, kb.rule_tree, kb.relation_tree, kb.external_tree,
                       kb.trace_rules, kb.trace_relations, kb.relation_definitions,
                       kb.external_definitions);
  if (settings.show_summaries) {
    deffacts_summary(kb.deffacts_list);
    rule_summary(kb.rule_tree, kb.trace_rules);
  }
  if (settings.cross_reference) relation_summary(kb.relation_tree);
  if (settings.show_external_summary) external_summary(kb.external_tree);
  if (settings.create_definitions) {
    if (definition_file == nullptr) definition_file = "";  // cannot be opened
    emit_text(format_text("\n\nStoring definitions in file: %s\n", definition_file));
    write_definition_file(kb.relation_tree, definition_file, files, file_count, trace_file);
    write_external_definitions(kb.external_tree, definition_file, files, file_count, trace_file);
  }
  if (settings.memory_trace) defrelation_summary(kb.relation_definitions);

  emit_text("\n\n====================  NOLT ANALYSIS COMPLETED  ===================\n");
  if (settings.memory_trace) print_memory_counters();
  emit_text("\n");
  return 1;
}
