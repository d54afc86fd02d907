/*
 * Reads a rule's right-hand side token by token, counting its actions on the rule and recording
 * the facts, retractions, variables and external calls they contain. parse_actions loops over one
 * level and hands each "(" to read_action, which picks a reader by name; parse_if and parse_while
 * call parse_actions again for their bodies. The readers share the current token, a stack of open
 * blocks and two depth counters. After an error a reader passes over the rest of its group, so
 * that its caller goes on at the next one. reset_blocks has to run before each rule's actions,
 * because block numbers restart there.
 */
#include "reader/actions.h"

#include <cstring>

#include "driver/output.h"
#include "nolt.h"
#include "reader/defrule.h"
#include "reader/deftemplate.h"
#include "reader/scanner.h"
#include "reader/variables.h"
#include "store/alloc.h"
#include "store/builtin.h"
#include "store/position_index.h"
#include "store/symbol.h"
#include "verify/call_checks.h"
#include "verify/field_checks.h"

// A nested call enters its own function here too, so after a call's arguments are read this may no
// longer be the outer function.
ex* current_external = nullptr;

namespace {

// One open if, else or while.
struct block {
  // Taken from block_counter; an else element repeats the id of the if beneath it.
  int32_t id;
  int16_t kind;
  // For an else, the lowest id that a block opened inside it can get; 0 for an if or while.
  int32_t else_start;
  block* next;
};

// Innermost block first. An if in its else part has two elements here, the else on top of the if.
block* block_stack = nullptr;
// The last id given out, not the number of open blocks: closing a block does not lower it.
int32_t block_counter = 0;

// parse_actions calls in progress: above 0 while a right-hand side is read.
int action_depth = 0;
// record_external_call calls in progress.
int call_depth = 0;

// The fld records of each function's arg_values by argument position, so
// that a call with many arguments, or many calls, never walk the list.
PositionIndex<ex, fld> argument_index(16);

void error(const char* text) { report_message(LEVEL_ERROR, text); }
void warning(const char* text) { report_message(LEVEL_WARNING, text); }

int read_token() { return next_token(run.current_input); }

// The first characters are compared before the call, so a chain of these
// tests costs a string comparison only where a name's first letter fits.
bool is_word(const char* text) {
  // The kind test keeps a quoted string from passing as a keyword, whatever its text.
  return current_token.kind == TK_WORD && current_token.text[0] == text[0] &&
         std::strcmp(current_token.text, text) == 0;
}

// The fields are not set here; open_block fills in all of them.
block* new_element() {
  return static_cast<block*>(must_alloc(sizeof(block), "new_element"));
}

int32_t open_depth() {
  // An else is left out because its if is on the stack as well, so an if counts once against
  // kMaxBlockDepth in either part.
  int32_t depth = 0;
  for (block* b = block_stack; b != nullptr; b = b->next)
    if (b->kind != BLOCK_ELSE) ++depth;
  return depth;
}

// Reads an if or while condition after its "(": the ")" of "()" closes it,
// a "(" opens a further level of the expression.
void read_condition() {
  // In "(> 1 0)" this token is ">", and the scan then runs through the single ")" still open. In
  // "((f) 1)" it is a second "(", so the scan is told of one more level.
  int kind = read_token();
  if (kind == TK_RPAREN || kind == TK_END_OF_FILE) return;
  TokenSource source = stream_source();
  scan_expression(source, kActionMode, 0, 0, kind == TK_LPAREN);
}

// Skips the rest of a call from source through its ")".
void skip_call(TokenSource& source) {
  // Starts at 1 for the call's own "(", which has been read. For "a (g b) c)" the depth goes 1, 2,
  // 1, 0.
  int depth = 1;
  while (depth > 0) {
    int kind = source_next_token(source);
    if (kind == TK_LPAREN) ++depth;
    if (kind == TK_RPAREN) --depth;
    if (kind == TK_END_OF_FILE) return;
  }
}

// One variable argument at position.
void note_argument_variable(ex* function, int kind, int32_t position, int side) {
  // The side alone does not decide: read_nested_argument passes kLhsSide even for calls nested in
  // an action, so reading_rhs is asked too.
  if (side == kLhsSide && !reading_rhs()) {
    note_pattern_variable(nullptr, function, kind, position, 1, 0,
                          kArgumentField, 0);
  } else {
    note_action_variable(kind, position, 0, kArgumentField, function, nullptr);
  }
}

// The argument "(" ...: a nested call, or an expression through its ")".
void read_nested_argument(TokenSource& source) {
  int kind = source_next_token(source);
  if (kind == TK_RPAREN || kind == TK_END_OF_FILE) return;
  // Only a name that is not built in becomes a call of its own. It counts for the rule when there
  // is one; facts of a deffacts are read with no current rule.
  if (kind == TK_WORD && !is_builtin(current_token.text)) {
    if (current_rule != nullptr) ++current_rule->ext_call_count;
    record_external_call(current_token.text, source, kLhsSide);
    return;
  }
  scan_expression(source, kActionMode, 0, 0, kind == TK_LPAREN);
}

// For parse_if and parse_while after their block is open: the block must come off the stack on the
// error path too, or later actions would seem to lie inside it.
int16_t fail_block(int kind) {
  skip_rest_of_group(kind);
  close_block();
  return -1;
}

// Dispatches one action whose "(" and name have been read.
int16_t read_action(rule* r) {
  int kind = current_token.kind;
  if (kind == TK_RPAREN) return 0;  // "()" counts and records nothing
  if (kind == TK_END_OF_FILE) return 0;
  const char* name = current_token.text;
  // Tested before anything is counted or opened, so a skipped block leaves no trace in the rule's
  // counts or on the stack.
  if ((is_word("if") || is_word("while")) && open_depth() >= kMaxBlockDepth) {
    error("If and while blocks nested too deeply; action skipped.");
    skip_to_closing_paren();
    return 0;
  }
  // Counted before the name is examined; the if and while branches take it back and bind adds a
  // second one.
  ++r->action_count;
  TokenSource source = stream_source();
  if (is_word("assert")) {
    ++r->assert_count;
    return parse_fact_list(r, 0);
  }
  if (is_word("load-facts")) {
    ++r->assert_count;
    warning("load-facts used, assertion lists may be incomplete.");
    scan_expression(source, kActionMode, 0, 0);
    return 0;
  }
  if (is_word("retract")) {
    ++r->retract_count;
    return parse_retract(r, 0);
  }
  if (is_word("modify")) {
    // A modify retracts the old fact and asserts the changed one, so it counts as both.
    ++r->assert_count;
    ++r->retract_count;
    return parse_modify(r);
  }
  if (is_word("if")) {
    ++r->if_count;
    // The block itself is no action, only those in its body are: "(if (> 1 0) then (assert (f
    // 1)))" leaves action_count at 1.
    --r->action_count;
    return parse_if(r);
  }
  if (is_word("while")) {
    ++r->while_count;
    --r->action_count;
    return parse_while(r);
  }
  if (is_word("string_assert") || is_word("str_assert")) {
    ++r->assert_count;
    warning("str_assert used, assertion lists may be incomplete.");
    scan_expression(source, kActionMode, 0, 0);
    return 0;
  }
  // The action names tested above never get here. bind is tested below, so it reaches its own
  // branch only as long as is_builtin accepts it.
  if (kind == TK_WORD && !is_builtin(name)) {
    ++r->ext_call_count;
    record_external_call(name, source, kRhsSide);
    return 0;
  }
  if (is_word("bind")) {
    // With the count made on entry, one bind adds 2 to action_count.
    ++r->action_count;
    return parse_bind(r);
  }
  // "((": the inner "(" opens a further level of the expression.
  scan_expression(source, kActionMode, 0, 0, kind == TK_LPAREN);
  return 0;
}

}  // namespace

void skip_rest_of_group(int offending) {
  if (offending == TK_RPAREN) return;
  // For "(bind (f) 1)" the offending "(" needs two skips: the first ends after "f)", the second
  // after "1)".
  if (offending == TK_LPAREN) skip_to_closing_paren();
  skip_to_closing_paren();
}

int reading_rhs() { return action_depth > 0; }

// A -1 from an action is not passed on: the action has reported its error and skipped its text, so
// reading continues with the next one. Only RESYNC ends all nested levels at once.
int16_t parse_actions(rule* r) {
  // A guard object, so that each return below, also from a nested body, lowers action_depth again
  // and reading_rhs stays right.
  struct DepthGuard {
    DepthGuard() { ++action_depth; }
    ~DepthGuard() { --action_depth; }
  } guard;
  for (int kind = read_token(); kind != TK_RPAREN; kind = read_token()) {
    if (kind == TK_LPAREN) {
      read_token();
      if (current_token.kind == TK_END_OF_FILE) {
        // The action was opened, so it counts, though it has no name.
        ++r->action_count;
        error("Missing closing right paren.");
        return RESYNC;
      }
      // Only an end of input inside a nested body comes back as RESYNC;
      // it has been reported there.
      if (read_action(r) == RESYNC) return RESYNC;
    } else if (kind == TK_END_OF_FILE) {
      error("Missing closing right paren.");
      return RESYNC;
    } else if (in_if_branch()) {
      // The else element goes on top of the if, which makes in_if_branch false. A second "else" in
      // the same if is therefore reported as a missing "(".
      if (is_word("else"))
        open_block(BLOCK_ELSE);
      else
        error("Invalid entry inside an if.");
    } else {
      error("Expecting an ' (' on RHS of rule.");
    }
  }
  return 0;
}

int16_t check_fact_head(int context) {
  int kind = read_token();
  // These count only as plain words; a quoted "not" is a STRING and is accepted below as a first
  // field.
  if (is_word("not") || is_word("or") || is_word("and") || is_word("test")) {
    report_message(LEVEL_ERROR,
                   format_text("'%.40s' not allowed in a deffacts or assert.",
                               current_token.text));
    skip_to_closing_paren();
    return -1;
  }
  switch (kind) {
    case TK_SINGLE_VAR:
    case TK_MULTI_VAR:
    case TK_WILDCARD:
    case TK_MULTI_WILDCARD:
      if (context == kDeffactsContext) {
        error("Variables or wildcards not allowed in a deffacts.");
        skip_to_closing_paren();
      } else {
        warning("Variable used as the first field in an assert.");
        // The variable has been read, and the scan goes through the fact's ")". The -1 still tells
        // the caller that there is no relation to record.
        TokenSource source = stream_source();
        scan_expression(source, kActionMode, 0, 0);
      }
      return -1;
    case TK_WORD:
    case TK_STRING:
    case TK_NUMBER:
      return 0;
    default:
      error("Unexpected item found, expecting a WORD, STRING, or NUMBER.");
      skip_rest_of_group(kind);
      return -1;
  }
}

// Each fact is read by check_fact_head and then scan_fields. A refused fact has been passed over
// by then, so the loop goes on with the one after it.
int16_t parse_fact_list(rule* r, int modify) {
  int kind = read_token();
  if (kind != TK_LPAREN) {
    error("At least one fact must be asserted.");
    skip_rest_of_group(kind);
    return -1;
  }
  for (;;) {
    if (check_fact_head(kAssertContext) == 0) {
      const char* name = current_token.text;
      rel* relation = enter_relation(name);
      // A relation with a template has its fact rewritten into plain field order before
      // scan_fields reads it.
      if (find_template(relation->name) != nullptr)
        templ_pattern_to_rel_pattern(relation->name, kFactMode, nullptr);
      TokenSource source = stream_source();
      int32_t count = scan_fields(relation, source, kFactMode, 0, nullptr, 0);
      add_rule_ref(&relation->assert_refs, r, count);
      // A count of 0 is a punted fact (scan_fields has passed over the rest
      // of it): there is nothing to check.
      if (settings.verify_with_defrelations && count != 0)
        check_field_count(relation->name, count, 1);
    }
    // In a modify, the statement's own ")" has just served as the end of the rewritten fact, so
    // reading another token would run into the next action.
    if (modify) return 0;
    kind = read_token();
    if (kind != TK_LPAREN) break;
  }
  if (kind == TK_RPAREN || kind == TK_END_OF_FILE) return 0;
  error("Expected a ') ' to close an assert.");
  skip_to_closing_paren();
  return -1;
}

// Reads through the ")" even after a bad item, so each one is reported; a single bad item makes
// the result -1. With modify set it reads the tokens queued by parse_modify.
int16_t parse_retract(rule* r, int modify) {
  const char* action = modify ? "Modify" : "Retract";
  if (in_while()) {
    if (in_if_branch())
      report_message(LEVEL_WARNING,
                     format_text("%s inside both a while and an if.", action));
    else
      report_message(LEVEL_ERROR, format_text("%s inside a while", action));
  }
  int16_t result = 0;
  for (int kind = read_token(); kind != TK_RPAREN && kind != TK_END_OF_FILE;
       kind = read_token()) {
    if (kind == TK_NUMBER) {
      if (modify) {
        error("Modifying a fact specified by its index number.");
        result = -1;
      } else {
        warning("Retracting a fact by using the index number.");
      }
    } else if (kind == TK_SINGLE_VAR) {
      note_retraction(current_token.text, r, modify);
    } else {
      report_message(LEVEL_ERROR,
                     format_text("Expecting a variable %s.",
                                 modify ? "inside modify"
                                        : "or number inside retract"));
      result = -1;
      // A "(" opens a group that is passed over whole.
      if (kind == TK_LPAREN) skip_to_closing_paren();
    }
  }
  return result;
}

namespace {

// Keeps the text pointer as given, so callers pass literals or symbol texts, which outlive the
// token.
token* make_token(int16_t kind, const char* text, symbol* sym) {
  token* record = alloc_token();
  record->kind = kind;
  record->text = text;
  record->symbol = sym;
  record->display_text = text;
  return record;
}

}  // namespace

// Rewrites the statement as a retract and an assert by queueing tokens ahead of the input. For
// "(modify ?f (x 2))" with ?f bound to a fact of template t, parse_retract sees "?f )" and
// parse_fact_list then sees "(t (x 2))".
int16_t parse_modify(rule* r) {
  token* variable = read_token_record(run.current_input);
  if (variable->kind == TK_RPAREN || variable->kind == TK_LPAREN ||
      variable->kind == TK_END_OF_FILE) {
    // "(modify)" is closed already; "(modify (" opens a nested group.
    int kind = variable->kind;
    // Released here because this path does not queue the token.
    release_token(variable);
    if (kind == TK_END_OF_FILE) return -1;
    error("Expecting a variable inside modify.");
    skip_rest_of_group(kind);
    return -1;
  }
  const char* name = variable->text;
  // A number or word is queued as well; parse_retract reports it and returns -1.
  append_pending_token(variable);
  append_pending_token(make_token(TK_RPAREN, ") ", nullptr));
  int16_t result = parse_retract(r, 1);
  // Only the queued ")" was read by parse_retract, so the modify's own group is still open and has
  // to be skipped.
  if (result != 0) {
    skip_to_closing_paren();
    return result;
  }
  // The relation is put on the variable by record_pattern while the left-hand side is read;
  // without it there is no template to rewrite the fact for.
  var* fact = find_fact_variable(name);
  if (fact == nullptr || fact->relation == nullptr) {
    skip_to_closing_paren();
    return -1;
  }
  const char* relation = fact->relation->name;
  if (find_template(relation) != nullptr) {
    append_pending_token(make_token(TK_LPAREN, " (", nullptr));
    symbol* sym = add_symbol(relation);
    append_pending_token(make_token(TK_WORD, sym->text, sym));
    return parse_fact_list(r, 1);
  }
  error("The modify statement can not modify relations.");
  skip_to_closing_paren();
  return -1;
}

// The block is opened before the condition and closed on each way out. parse_actions reads the
// then and else parts as one run, through the ")" of the if.
int16_t parse_if(rule* r) {
  open_block(BLOCK_IF);
  int32_t depth = block_depth(BLOCK_IF);
  if (depth > 2)
    report_message(LEVEL_WARNING, format_text("%d levels of nested if's.", depth));
  int kind = read_token();
  if (kind != TK_LPAREN) {
    error("Expected a ' (' after an if.");
    return fail_block(kind);
  }
  read_condition();
  kind = read_token();
  if (!is_word("then")) {
    error("Expected a then after an if.");
    return fail_block(kind);
  }
  int16_t result = parse_actions(r);
  close_block();
  return result;
}

int16_t parse_while(rule* r) {
  open_block(BLOCK_WHILE);
  int32_t depth = block_depth(BLOCK_WHILE);
  if (depth > 1)
    report_message(LEVEL_WARNING,
                   format_text("%d levels of nested while's.", depth));
  int kind = read_token();
  if (kind != TK_LPAREN) {
    error("Expecting ' (' after a while.");
    return fail_block(kind);
  }
  read_condition();
  read_token();
  // "do" may be left out: any other token is given back, so that parse_actions sees it as the
  // start of the body.
  if (!is_word("do"))
    push_back_token(current_token.kind, current_token.text, current_token.number);
  int16_t result = parse_actions(r);
  close_block();
  return result;
}

int16_t parse_bind(rule*) {
  int kind = read_token();
  if (kind != TK_SINGLE_VAR && kind != TK_MULTI_VAR) {
    error("Must use a variable inside a bind operation.");
    skip_rest_of_group(kind);
    return -1;
  }
  note_pattern_variable(nullptr, nullptr, kind, 0, 0, 0, kNoField, 0);
  kind = read_token();
  TokenSource source = stream_source();
  if (kind == TK_LPAREN) {
    // The function of the value is not examined; "()" is closed already.
    kind = read_token();
    if (kind != TK_RPAREN && kind != TK_END_OF_FILE)
      scan_expression(source, kActionMode, 0, 0, kind == TK_LPAREN);
    // The scan ended at the value's ")"; this closes the bind itself.
    skip_to_closing_paren();
  } else if (kind != TK_RPAREN && kind != TK_END_OF_FILE) {
    scan_expression(source, kActionMode, 0, 0, 1);
  }
  return 0;
}

ex* enter_external(const char* name) {
  NameTree<ex>& tree = knowledge_base.external_tree;
  ex* function = tree.find(name);
  if (function == nullptr) {
    function = alloc_ex();
    // The record keeps the symbol's text, since name may point at a token that is soon replaced.
    function->name = add_symbol(name)->text;
    tree.insert(function);
  }
  current_external = function;
  return function;
}

void record_external_call(const char* name, TokenSource& source, int side) {
  if (source.repeat) {
    // A further scan of a buffered pattern: the call was recorded by the
    // first scan.
    skip_call(source);
    return;
  }
  // Tested before enter_external, so a call that is too deep creates no function record and no
  // reference.
  if (call_depth >= kMaxCallDepth) {
    error("Function calls nested too deeply; call skipped.");
    skip_call(source);
    return;
  }
  ++call_depth;
  // name may be the current token's text, so it is used up before the arguments are read.
  ex* function = enter_external(name);
  rr* ref = nullptr;
  if (current_rule != nullptr) {
    rr** list = side == kRhsSide ? &function->rhs_refs : &function->lhs_refs;
    // The reference is added before the arguments are scanned and gets its count afterwards, when
    // it is known. Outside a rule there is none.
    ref = add_rule_ref(list, current_rule, 0);
  }
  int32_t count = scan_call_arguments(source, function, side);
  if (ref != nullptr) ref->count = count;
  --call_depth;
}

// The function is passed in, not taken from current_external, which nested calls change. Positions
// start at 1, and a nested call takes one like other arguments.
int32_t scan_call_arguments(TokenSource& source, ex* function, int side) {
  int32_t count = 0;
  for (int kind = source_next_token(source);
       kind != TK_RPAREN && kind != TK_END_OF_FILE;
       kind = source_next_token(source)) {
    switch (kind) {
      case TK_WILDCARD:
      case TK_MULTI_WILDCARD:
        // Counted despite the error, so later positions stay right: in "(f 1 ? 3)" the 3 is
        // recorded at position 3.
        ++count;
        error("Wildcard used in an inappropriate place.");
        break;
      case TK_SINGLE_VAR:
        ++count;
        note_argument_variable(function, kind, count, side);
        break;
      case TK_MULTI_VAR:
        ++count;
        // A multi-field variable is noted with position 0 instead of its count.
        note_argument_variable(function, kind, 0, side);
        break;
      case TK_LPAREN:
        read_nested_argument(source);
        ++count;
        break;
      case TK_WORD:
      case TK_NUMBER:
      case TK_STRING:
        ++count;
        record_argument_value(kind, current_token.text, count, function);
        break;
      default:
        error("Unknown symbol found!");
        break;
    }
  }
  if (settings.verify_with_defrelations)
    check_argument_count(function->name, count);
  return count;
}

void record_argument_value(int kind, const char* text, int32_t position,
                           ex* function) {
  if (position < 1) return;
  fld* values = argument_index.find(function, function->arg_values, position);
  if (values == nullptr) {
    // One record per position holds the values from all calls. It goes to the front of the list
    // first, and note_front then tells the index about it.
    values = alloc_fld();
    values->position = position;
    values->next = function->arg_values;
    function->arg_values = values;
    argument_index.note_front(function, values);
  }
  values->values = add_listed_word(values->values, text, kind, 0);
  if (settings.verify_with_defrelations)
    check_argument_value(function->name, kind, position, text);
}

void open_block(int16_t kind) {
  block* element = new_element();
  element->kind = kind;
  element->else_start = 0;
  if (kind == BLOCK_ELSE) {
    // Sharing the id lets in_else_part find the else by the number of its if.
    element->id = block_stack != nullptr ? block_stack->id : 0;
    // If an if has id 1 and a block in its then-part took id 2, else_start is 3, so ids from 3 on
    // belong to the else part.
    element->else_start = block_counter + 1;
  } else {
    element->id = ++block_counter;
  }
  element->next = block_stack;
  block_stack = element;
}

namespace {

void pop_block() {
  block* element = block_stack;
  block_stack = element->next;
  // The size must match the one new_element allocated.
  counted_free(element, sizeof(block));
}

}  // namespace

void close_block() {
  if (block_stack == nullptr) return;
  // An else goes together with the if under it, so one call closes the whole statement.
  if (block_stack->kind == BLOCK_ELSE) pop_block();
  if (block_stack != nullptr) pop_block();
}

void reset_blocks() {
  while (block_stack != nullptr) close_block();
  // Ids start at 1 again; this is sound only because the stack is empty by now.
  block_counter = 0;
}

// The index is keyed by function records, so it must not be used once those are gone.
void reset_actions_reader() { argument_index.clear(); }

int in_if_branch() {
  // Looks at the top element only: false in an else part, and in a while nested in the then-part.
  return block_stack != nullptr && block_stack->kind == BLOCK_IF;
}

int in_while() {
  if (block_stack == nullptr) return 0;
  // Ids grow with nesting, so a while further down passes the id test.
  for (block* b = block_stack; b != nullptr; b = b->next)
    if (b->kind == BLOCK_WHILE && b->id <= block_stack->id) return 1;
  return 0;
}

int32_t block_depth(int16_t kind) {
  int32_t depth = 0;
  for (block* b = block_stack; b != nullptr; b = b->next)
    if (b->kind == kind) ++depth;
  return depth;
}

int block_is_enclosing(int32_t block_number) {
  if (block_stack == nullptr) return 0;
  // Starts below the top, so an innermost if or while does not enclose itself.
  for (block* b = block_stack->next; b != nullptr; b = b->next)
    if (b->id == block_number) return 1;
  return 0;
}

int in_else_part(int32_t block_number) {
  for (block* b = block_stack; b != nullptr; b = b->next)
    if (b->kind == BLOCK_ELSE && b->id == block_number) return 1;
  return 0;
}

BlockPosition innermost_block() {
  if (block_stack == nullptr) return BlockPosition{0, 0, 0};
  return BlockPosition{block_stack->id, block_stack->kind,
                       block_stack->else_start};
}
