#include "report/external_file.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "driver/output.h"
#include "report/definition_file.h"
#include "report/file_writer.h"

namespace {

const char* text_of(const char* text) { return text != nullptr ? text : "(null)"; }

// An argument block with the open body. The heads of a function called
// without any literal argument have two blanks before the number.
void write_open_argument(FileWriter& out, int64_t position, bool two_blanks) {
  long long number = position;
  out.put_text(two_blanks ? format_text("\n   (argument  %lld", number)
                          : format_text("\n   (argument %lld", number));
  write_open_body(out);
  out.put(")");
}

void write_arguments(FileWriter& out, const ex* function, int64_t maximum) {
  int64_t a = 1;
  for (const fld* f = function->arg_values; f != nullptr; f = f->next) {
    // Arguments count from 1; a position already written is not repeated.
    if (f->position < a) continue;
    for (; a < f->position; ++a) write_open_argument(out, a, false);
    out.put_text(format_text("\n   (argument %d", f->position));
    write_field_from_usage(out, f->values);
    out.put(")");
    a = static_cast<int64_t>(f->position) + 1;
  }
  for (; a <= maximum; ++a) write_open_argument(out, a, false);
}

}  // namespace

void write_external_definitions(const NameTree<ex>& functions, const char* file_name,
                                const FileTable& files, int file_count,
                                const char* trace_file) {
  const char* name = file_name != nullptr ? file_name : "";
  if (is_run_input(name, files, file_count, trace_file)) return;
  FILE* out = std::fopen(name, "a");
  if (out == nullptr) {
    report_message(LEVEL_ERROR, format_text("Unable to open file %.20s", name));
    return;
  }
  FileWriter::unbuffer(out);
  {
    FileWriter writer(out);
    functions.in_order([&writer](ex* function) { write_external_definition(writer, function); });
    writer.put("\n");
  }
  std::fclose(out);
}

void write_external_definition(FileWriter& out, ex* function) {
  if (settings.verbose)
    emit_text(format_text("\nCreating defexternal for %.40s", text_of(function->name)));
  out.put("\n\n(defexternal ");
  out.put_text(text_of(function->name));
  int64_t minimum = 1000, maximum = 0;
  count_extent(function->lhs_refs, &minimum, &maximum);
  count_extent(function->rhs_refs, &minimum, &maximum);
  bool counted = function->lhs_refs != nullptr || function->rhs_refs != nullptr;
  if (counted) {
    out.put_text(format_text("\n   (min-number-of-args %lld)", static_cast<long long>(minimum)));
    out.put_text(format_text("\n   (max-number-of-args %lld)", static_cast<long long>(maximum)));
  } else {
    // No call was counted: the argument counts are not known.
    out.put("\n   (min-number-of-args ?VARIABLE)");
    out.put("\n   (max-number-of-args ?VARIABLE)");
  }
  out.put("\n   (asserts ?NONE)");
  out.put("\n   (retracts ?NONE)");
  out.put("\n   (return-type NUMBER)");
  function->arg_values = sort_by_position(function->arg_values);
  if (function->arg_values != nullptr) {
    write_arguments(out, function, maximum);
  } else {
    for (int64_t a = 1; a <= maximum; ++a) write_open_argument(out, a, true);
  }
  out.put("\n   )");
}
