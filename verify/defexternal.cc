/*
 * Reads one defexternal construct from the scanner into a record in the knowledge base.
 * parse_defexternal finds or enters the record for the name and then hands each clause to a
 * parser. Every clause parser starts with its keyword in current_token and must stop on the
 * clause's closing parenthesis, since the loop then reads on from there. Errors inside a clause
 * are reported and the rest of that group is skipped, so later clauses still count; a missing name
 * or a clause without a left paren ends the read. The current definition and the argument index
 * are shared between calls until reset_defexternal_reader clears them.
 */
#include "verify/defexternal.h"

#include <cstring>
#include <string>

#include "driver/output.h"
#include "nolt.h"
#include "reader/scanner.h"
#include "store/position_index.h"
#include "store/records.h"
#include "store/symbol.h"
#include "verify/defrelation.h"

namespace {

// Points to a record held in a definitions tree, so it is good only while that record lives.
def_ex* current_definition = nullptr;

// Argument definitions by position for functions with many of them; new
// arguments are taken in as they are added.
PositionIndex<def_ex, def_fld> arg_index(32);

int read_token() { return next_token(run.current_input); }

bool at(int kind) { return current_token.kind == kind; }

// The kind is tested as well as the text, so a quoted string with the same letters is no keyword.
bool at_word(const char* text) {
  return at(TK_WORD) && std::strcmp(current_token.text, text) == 0;
}

// The name is given without its question mark: ?NONE is matched by NONE.
bool at_variable(const char* name) {
  return at(TK_SINGLE_VAR) && std::strcmp(current_token.text, name) == 0;
}

// End of input stands for the ")" of whatever group is being read.
bool at_close() { return at(TK_RPAREN) || at(TK_END_OF_FILE); }

// Records and lists keep this pointer after the scanner has moved on, so it has to be a symbol's
// text and not the token's own buffer.
const char* token_name() {
  if (current_token.sym != nullptr) return current_token.sym->text;
  return add_symbol(current_token.text)->text;
}

void error(const std::string& message) { report_message(LEVEL_ERROR, message); }

void warning(const std::string& message) {
  report_message(LEVEL_WARNING, message);
}

// An ERROR in two pieces; the second is never suppressed.
void error2(const char* first, const char* second) {
  error(first);
  emit_text(second);
}

// Skips the rest of the group open here after an error at the token in
// hand: a ")" has closed the group already, a "(" opens a nested group that
// is closed first.
void skip_rest_of_group() {
  if (at_close()) return;
  // For "5 x)" with 5 in hand, the second skip alone reaches the end. For "(3) x)" the first skip
  // closes "(3)" and the second closes the outer group.
  if (at(TK_LPAREN)) skip_to_closing_paren();
  skip_to_closing_paren();
}

// (true-function-name X)
void parse_true_name(def_ex* definition) {
  read_token();
  // A string is accepted as well as a word and keeps its quotes. On an error the earlier name
  // stays.
  if (at(TK_WORD) || at(TK_STRING))
    definition->true_name = token_name();
  else
    error2("Expecting a word or a string for ",
           "true-function-name in defexternal");
  skip_rest_of_group();
}

// (asserts R...) or (retracts R...): relation names, newest first, with
// duplicates kept.
void parse_relation_list(wl** list, const char* empty_second,
                         const char* wrong_second) {
  read_token();
  // Only a real parenthesis counts as an empty list. End of input here gives no message, and the
  // loop below ends at once.
  if (at(TK_RPAREN)) {
    error2("Expecting a word, string, ?NONE ", empty_second);
    return;
  }
  for (; !at_close(); read_token()) {
    if (at(TK_SINGLE_VAR)) {
      // ?VARIABLE and ?NONE are accepted but add no entry. Another variable is reported, and the
      // list is still read to its end.
      if (!at_variable("VARIABLE") && !at_variable("NONE"))
        error("Unidentified word, expected VARIABLE or NONE after ?");
    } else if (at(TK_WORD) || at(TK_STRING)) {
      wl* entry = alloc_wl();
      entry->value = token_name();
      take_new_token_text(entry->value);  // a list holds it now
      entry->count = 1;
      entry->kind = current_token.kind;
      // Adding at the front makes "a b" come out as b, a. A second clause of the same kind adds to
      // the list of the first.
      entry->next = *list;
      *list = entry;
    } else {
      error2("Expecting a word, string, ?NONE, or ", wrong_second);
      // Entries read so far are kept. The skip ends on this clause's parenthesis, so going round
      // the loop again would run into the next clause.
      skip_rest_of_group();
      return;
    }
  }
}

// (min-number-of-args N) and (max-number-of-args N).
void parse_arg_limit(int32_t* limit, int32_t open_value, const char* message) {
  // The open value replaces a number given earlier. Fractions are cut off, so 3.9 becomes 3, and
  // after an error the limit keeps its value.
  read_token();
  if (at_variable("VARIABLE"))
    *limit = open_value;
  else if (at(TK_NUMBER))
    *limit = truncate_to_int(current_token.number);
  else
    error(message);
  skip_rest_of_group();
}

// (return-type T): only the first word counts; clauses accumulate.
void parse_return_type(def_ex* d) {
  read_token();
  // The text belongs to the current token, so all comparisons must be done before the skip at the
  // end reads on.
  const char* t = at(TK_WORD) ? current_token.text : "";
  auto is = [t](const char* word) { return std::strcmp(t, word) == 0; };
  if (is("MULTI")) {
    // Flags are only added here: NUMBER followed by WORD leaves both set. NONE alone clears them,
    // and an unknown type changes nothing.
    d->returns_word = d->returns_string = d->returns_number = 1;
  } else if (is("FLOAT") || is("NUMBER") || is("INTEGER")) {
    d->returns_number = 1;
  } else if (is("STRING")) {
    d->returns_string = 1;
  } else if (is("CHARACTER") || is("WORD")) {
    d->returns_word = 1;
  } else if (is("NONE")) {
    d->returns_word = d->returns_string = d->returns_number = 0;
  } else {
    error2("Expecting NUMBER, STRING, WORD, ", "MULTI, or NONE for return type");
  }
  skip_rest_of_group();
}

void parse_definition_clause(def_ex* definition) {
  if (at_word("true-function-name")) {
    parse_true_name(definition);
  } else if (at_word("asserts")) {
    parse_relation_list(&definition->asserts,
                        "or ?VARIABLE after asserts in defexternal",
                        "?VARIABLE after asserts in defexternal");
  } else if (at_word("retracts")) {
    parse_relation_list(&definition->retracts,
                        "or ?VARIABLE after retracts in defexternal",
                        "?VARIABLE after retracts in defexternal");
  } else if (at_word("min-number-of-args")) {
    parse_arg_limit(&definition->min_args, 0,
                    "Expecting a number for argument min-number-of-argument "
                    "in defexternal");
  } else if (at_word("max-number-of-args")) {
    parse_arg_limit(&definition->max_args, 10000,
                    "Expecting a number for argument max-number-of-arguments "
                    "definition");
  } else if (at_word("return-type")) {
    parse_return_type(definition);
  } else if (at_word("argument")) {
    // The result can be dropped, because an argument that fails has already been skipped up to its
    // own closing parenthesis.
    parse_argument_definition(definition);
  } else {
    error(format_text("Unrecognized definition: %.40s inside a defexternal",
                      current_token.text));
    // For an empty clause "()" the parenthesis itself was read as the keyword; nothing more is
    // skipped then.
    skip_rest_of_group();
  }
}

// The argument record for position, fresh or reset for redefinition.
def_fld* start_argument(def_ex* definition, int32_t position) {
  def_fld* arg = find_argument(definition, position);
  if (arg != nullptr) {
    warning("Duplicate argument position, redefining values");
    // The record keeps its place in the list, so neither the links nor the index need a change.
    clear_field_definition(arg);
    return arg;
  }
  arg = alloc_def_fld();
  arg->position = position;
  arg->next = definition->args;
  definition->args = arg;
  // The index must hear of every new record. Otherwise a search in a long list could miss it, and
  // the same position could be entered twice.
  arg_index.note_front(definition, arg);
  return arg;
}

// Serves both orders of the two attributes; in either case the number list is what remains.
const char* const kBothRangeAndList =
    "Both RANGE and ALLOWED_NUMBERS have been defined for this ";
const char* const kBothRangeAndListSecond =
    "argument.\n        The RANGE definition will be ignored";

void parse_argument_attribute(def_fld* arg) {
  if (at_word("type")) {
    parse_type_list(arg);
  } else if (at_word("allowed-strings")) {
    parse_allowed_strings(arg);
  } else if (at_word("allowed-words")) {
    parse_allowed_words(arg);
  } else if (at_word("allowed-numbers")) {
    if (arg->min_set == 1 || arg->max_set == 1) {
      warning(kBothRangeAndList);
      // The argument 1 ties this piece to the Warning before it: when style warnings are off, both
      // disappear.
      emit_text(kBothRangeAndListSecond, 1);
      // A range read earlier is undone, flags and bounds alike, before the list is read.
      arg->min_set = arg->max_set = 0;
      arg->range_min = -1000.0f;
      arg->range_max = 1000.0f;
    }
    parse_allowed_numbers(arg);
  } else if (at_word("range")) {
    if (arg->allowed_numbers != nullptr) {
      warning(kBothRangeAndList);
      emit_text(kBothRangeAndListSecond, 1);
      // Here the list came first, so the range is passed over unread.
      skip_rest_of_group();
    } else {
      parse_range(arg);
    }
  } else {
    error(format_text("Unrecognized key word: %.40s inside a argument definition",
                      current_token.text));
    skip_rest_of_group();
  }
}

}  // namespace

int16_t parse_defexternal() {
  read_token();
  if (!at(TK_WORD)) {
    error("Expected a name following defexternal keyword!");
    // No record exists yet, so the whole construct is skipped.
    skip_rest_of_group();
    return -1;
  }
  const char* name = token_name();
  run.current_construct_name = name;
  if (settings.verbose)
    emit_text(format_text("\n\nProcessing defexternal: %.40s", name));
  if (knowledge_base.external_tree.find(name) != nullptr)
    warning(format_text("External function %.40s defined after being used.\n",
                        name));
  NameTree<def_ex>& tree = knowledge_base.external_definitions;
  def_ex* definition = find_def_ex(tree, name);
  if (definition != nullptr) {
    warning(format_text(
        "Duplicate function definition for <%.40s>, erasing old info", name));
    // Only the limits and the file start afresh. The true name, relation lists, return flags and
    // arguments stay, and new clauses add to or replace them.
    definition->max_args = 10000;
    definition->min_args = 0;
    definition->file = run.current_file_name;
    // This branch does not go through enter_def_ex, so the current definition is set by hand.
    current_definition = definition;
  } else {
    definition = enter_def_ex(tree, name);
  }
  read_token();
  if (!at(TK_LPAREN)) {
    error("Expecting a left paren inside a defexternal");
    // Nothing is skipped here; the caller gets the input just after the offending token. A name
    // with no clause at all also ends here.
    return RESYNC;
  }
  while (!at_close()) {
    if (!at(TK_LPAREN)) {
      error("Expecting a left paren inside a defexternal");
      return RESYNC;
    }
    read_token();
    parse_definition_clause(definition);
    // Steps past the clause's closing parenthesis to the next clause or the end of the construct.
    read_token();
  }
  return 0;
}

def_ex* enter_def_ex(NameTree<def_ex>& tree, const char* name) {
  def_ex* definition = tree.find(name);
  if (definition == nullptr) {
    definition = alloc_def_ex();
    // The tree takes its key from the record, so the name must be in place before the insert.
    definition->name = name;
    definition->file = run.current_file_name;
    tree.insert(definition);
  }
  current_definition = definition;
  return definition;
}

def_ex* find_def_ex(const NameTree<def_ex>& tree, const char* name) {
  if (name == nullptr) return nullptr;
  return tree.find(name);
}

def_ex* current_def_ex() { return current_definition; }

def_fld* find_argument(const def_ex* definition, int32_t position) {
  if (definition == nullptr) return nullptr;
  return arg_index.find(definition, definition->args, position);
}

void reset_defexternal_reader() {
  current_definition = nullptr;
  // The index is keyed by record address. Entries left over from released records could answer for
  // a new record at the same address.
  arg_index.clear();
}

int16_t parse_argument_definition(def_ex* definition) {
  read_token();
  if (!at(TK_NUMBER)) {
    error("Argument keyword must be followed by a number");
    skip_rest_of_group();
    return -1;
  }
  double n = current_token.number;
  // Written as a negation so that NaN is refused too. The bound is the maximum read so far, so
  // max-number-of-args has to precede the arguments it should admit. The comparison comes before
  // truncation: with a maximum of 2, position 2.7 is refused, while under the default of 10000 it
  // becomes 2.
  if (!(n >= 1.0 && n <= static_cast<double>(definition->max_args))) {
    error(format_text("Argument position, %d, is too big or too small",
                      truncate_to_int(current_token.number)));
    skip_rest_of_group();
    return -1;
  }
  def_fld* arg = start_argument(definition, truncate_to_int(current_token.number));
  for (read_token(); !at_close(); read_token()) {
    if (!at(TK_LPAREN)) {
      // The argument's own ")" must not close the defexternal: recovery
      // ends at the close of this argument group.
      error("Expecting a left paren inside argument definition");
      skip_rest_of_group();
      return RESYNC;
    }
    read_token();
    parse_argument_attribute(arg);
  }
  return 0;
}
