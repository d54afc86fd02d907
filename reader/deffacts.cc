#include "reader/deffacts.h"

#include <unordered_set>

#include "driver/output.h"
#include "nolt.h"
#include "reader/actions.h"
#include "reader/defrule.h"
#include "reader/deftemplate.h"
#include "reader/fields.h"
#include "reader/scanner.h"
#include "reader/variables.h"
#include "verify/field_checks.h"

namespace {

// The names of the blocks in the fact-block list (symbol texts), so that a
// duplicate is found without walking the list. The list only grows during
// a run.
std::unordered_set<const char*> block_names;

int read_token() { return next_token(run.current_input); }

fb* push_block(const char* name) {
  if (!block_names.insert(name).second)
    report_message(LEVEL_WARNING, "Duplicate deffacts name.");
  fb* block = alloc_fb();
  block->name = name;
  block->file = run.current_file_name;
  block->next = knowledge_base.deffacts_list;
  knowledge_base.deffacts_list = block;
  return block;
}

}  // namespace

void reset_deffacts_reader() { block_names.clear(); }

int16_t parse_deffacts() {
  reset_rule_variables();
  // Calls in facts belong to no rule.
  current_rule = nullptr;
  int kind = read_token();
  if (kind != TK_WORD) {
    report_message(LEVEL_ERROR, "Expected a name following deffacts keyword!");
    skip_rest_of_group(kind);
    return -1;
  }
  run.current_construct_name = current_token.text;
  if (settings.verbose)
    emit_text(format_text("\n\nProcessing fact block: %.40s.", current_token.text));
  fb* block = push_block(current_token.text);
  kind = read_token();
  if (kind == TK_STRING) kind = read_token();
  for (; kind != TK_RPAREN; kind = read_token()) {
    if (kind != TK_LPAREN) {
      report_message(LEVEL_ERROR, "Expected a ' (', can't process this deffact.");
      return RESYNC;
    }
    ++block->fact_count;
    if (check_fact_head(kDeffactsContext) == 0) record_fact(block);
  }
  return 0;
}

void record_fact(fb* block) {
  rel* relation = enter_relation(current_token.text);
  if (find_template(relation->name) != nullptr)
    templ_pattern_to_rel_pattern(relation->name, kFactMode, nullptr);
  TokenSource source = stream_source();
  int32_t count = scan_fields(relation, source, kFactMode, 0, nullptr, 0);
  // A count of 0 is a punted fact (scan_fields has passed over the rest
  // of it): there is nothing to check.
  if (settings.verify_with_defrelations && count != 0)
    check_field_count(relation->name, count, 0);
  fbr* ref = alloc_fbr();
  ref->fact_block = block;
  ref->count = count;
  ref->next = relation->fact_refs;
  relation->fact_refs = ref;
}
