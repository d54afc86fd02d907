#include "reader/defrule.h"

#include <cmath>
#include <cstring>

#include "driver/output.h"
#include "nolt.h"
#include "reader/actions.h"
#include "reader/deftemplate.h"
#include "reader/fields.h"
#include "reader/scanner.h"
#include "reader/variables.h"
#include "store/symbol.h"
#include "verify/field_checks.h"

rule* current_rule = nullptr;
rel* current_relation = nullptr;

namespace {

// How many conditional elements are open around the one being read.
int element_depth = 0;

// The fact variable that the latest "?f <-" accepted (nullptr when none);
// the pattern that follows stores its relation on it.
var* accepted_variable = nullptr;

// Set when a "?f" on the LHS was not followed by "<-" and "(" and no "("
// was read in their place: the element that follows has no group of its
// own open yet, so a "(" that starts it is the pattern's own and one skip
// closes it.
bool element_unopened = false;

void error(const char* text) { report_message(LEVEL_ERROR, text); }
void warning(const char* text) { report_message(LEVEL_WARNING, text); }

// Whether the current token's text is word, compared in line: the words
// are short literals, and most tokens differ from them in the first byte.
// Stops at the first difference or at the shared terminator.
template <size_t N>
bool text_is(const char (&word)[N]) {
  const char* text = current_token.text;
  for (size_t i = 0; i < N; ++i)
    if (text[i] != word[i]) return false;
  return true;
}

template <size_t N>
bool is_word(const char (&word)[N]) {
  return current_token.kind == TK_WORD && text_is(word);
}

// "Variable <name> was used in first field." for the current token.
void warn_first_field_variable() {
  report_message(LEVEL_WARNING, TextLine()
                                    .text("Variable <")
                                    .prefix(current_token.text, 40)
                                    .text("> was used in first field.")
                                    .view());
}

int read_token() { return next_token(run.current_input); }

const char* interned_text() { return current_token_symbol()->text; }

// The salience as the 16-bit value a float-to-int-to-short conversion
// gives: truncated toward zero, held to the 32-bit range, then wrapped.
int16_t salience_value(float number) {
  if (std::isnan(number)) return 0;
  double whole = std::trunc(static_cast<double>(number));
  if (whole > INT32_MAX) whole = INT32_MAX;
  if (whole < INT32_MIN) whole = INT32_MIN;
  uint32_t bits = static_cast<uint32_t>(static_cast<int32_t>(whole));
  return static_cast<int16_t>(static_cast<uint16_t>(bits & 0xffffu));
}

// Reads the value of "(salience" and closes the salience and the declare.
void read_salience(rule* r) {
  r->salience_set = 1;
  int kind = read_token();
  if (kind == TK_RPAREN) {
    error("Forgot to include salience value!");
    skip_to_closing_paren();
    return;
  }
  if (kind == TK_NUMBER) {
    r->salience = salience_value(current_token.number);
  } else {
    r->salience = 0;
    error("Expected a number for salience value.");
    if (kind == TK_LPAREN) skip_to_closing_paren();
  }
  skip_to_closing_paren();
  skip_to_closing_paren();
}

// Reads a declaration after "(declare"; leaves the token that follows it
// in hand.
void read_declare(rule* r) {
  int kind = read_token();
  if (kind != TK_LPAREN) {
    error("Expected a ' (' following declare.");
    skip_rest_of_group(kind);
  } else {
    kind = read_token();
    if (is_word("salience")) {
      read_salience(r);
    } else if (kind == TK_RPAREN) {
      // "(declare ()": the inner group is closed; close the declare.
      skip_to_closing_paren();
    }
  }
  read_token();
}

// The first element, which alone may be a declaration. Leaves the token
// that starts the next element in hand; -1 when the LHS cannot start.
int read_first_element(rule* r, int kind) {
  if (kind == TK_SINGLE_VAR || kind == TK_ARROW) return 0;
  if (kind != TK_LPAREN) return -1;
  read_token();
  if (is_word("declare")) {
    read_declare(r);
    return 0;
  }
  push_back_token(current_token.kind, current_token.text, current_token.number);
  current_token.kind = TK_LPAREN;
  current_token.text = " (";
  current_token.sym = nullptr;
  current_token.number = 0;
  return 0;
}

mult_rel* one_name_list() {
  mult_rel* list = alloc_mult_rel();
  list->name = interned_text();
  return list;
}

// The relation alternatives after the first field, then the pattern: with
// no relation name left the rest is read as an expression.
int16_t read_alternatives(rule* r, mult_rel* list, int bound,
                          int32_t not_ordinal) {
  list = read_relation_alternatives(list, r, not_ordinal);
  int16_t result = 0;
  if (list == nullptr) {
    TokenSource source = stream_source();
    scan_expression(source, kPatternMode, not_ordinal, 1);
  } else {
    result = record_pattern(r, list, bound, not_ordinal);
  }
  release_mult_rel_list(list);
  return result;
}

// A variable standing as a relation name.
void note_first_field_variable(int32_t not_ordinal) {
  note_pattern_variable(nullptr, nullptr, current_token.kind, 0, 1,
                        not_ordinal, kNoField, 0);
}

int16_t read_test() {
  int kind = read_token();
  if (kind != TK_LPAREN) {
    error("Expecting ' (' after a test.");
    skip_rest_of_group(kind);
    return 0;
  }
  TokenSource source = stream_source();
  scan_expression(source, kActionMode, 0, 0, 1);
  return 0;
}

int16_t read_not(rule* r, int bound, int32_t not_ordinal) {
  if (bound) {
    error("Can't retract a negated fact!");
    skip_to_closing_paren();
    return 0;
  }
  if (not_ordinal > 0) {
    error("Can't nest negated facts.");
    skip_to_closing_paren();
    return 0;
  }
  int kind = read_token();
  if (kind != TK_LPAREN) {
    error("Expecting ' (' after a pattern not.");
    skip_rest_of_group(kind);
    return 0;
  }
  ++r->not_count;
  if (parse_conditional_element(r, 0, r->not_count) == RESYNC) return RESYNC;
  skip_to_closing_paren();
  return 0;
}

// The elements of an "or" or "and" group, through its ")".
int16_t read_group(rule* r, int inside_or) {
  for (;;) {
    int kind = read_token();
    if (kind == TK_RPAREN || kind == TK_END_OF_FILE) return 0;
    int16_t result;
    if (kind == TK_SINGLE_VAR) {
      accepted_variable = nullptr;
      if (register_fact_variable(current_token.text, inside_or,
                                 &accepted_variable) == -1)
        return RESYNC;
      result = parse_conditional_element(r, 1, 0);
    } else if (kind == TK_LPAREN) {
      result = parse_conditional_element(r, 0, 0);
    } else {
      error("Expecting ' (' after a pattern or or and.");
      skip_to_closing_paren();
      return 0;
    }
    if (result == RESYNC) return RESYNC;
  }
}

int16_t read_negated_first_field(rule* r, int bound, int32_t not_ordinal) {
  int kind = read_token();
  if (kind == TK_WORD || kind == TK_STRING || kind == TK_NUMBER) {
    mult_rel* list = one_name_list();
    int16_t result = record_pattern(r, list, bound, not_ordinal);
    release_mult_rel_list(list);
    return result;
  }
  if (kind == TK_SINGLE_VAR || kind == TK_MULTI_VAR) {
    warning("Variable used in first field");
    ++r->pattern_count;
    note_first_field_variable(not_ordinal);
    return read_alternatives(r, nullptr, bound, not_ordinal);
  }
  error("Illegal item following a ~.");
  if (kind == TK_RPAREN || kind == TK_END_OF_FILE) return 0;
  if (kind == TK_LPAREN) skip_to_closing_paren();
  return read_alternatives(r, nullptr, bound, not_ordinal);
}

int16_t dispatch_element(rule* r, int bound, int32_t not_ordinal) {
  bool unopened = element_unopened;
  element_unopened = false;
  int kind = read_token();
  if (is_word("test")) return read_test();
  if (is_word("not")) return read_not(r, bound, not_ordinal);
  switch (kind) {
    case TK_WILDCARD:
    case TK_MULTI_WILDCARD:
      warning("Wildcard used in first field.");
      ++r->pattern_count;
      return read_alternatives(r, nullptr, bound, not_ordinal);
    case TK_SINGLE_VAR:
    case TK_MULTI_VAR:
      warn_first_field_variable();
      ++r->pattern_count;
      note_first_field_variable(not_ordinal);
      return read_alternatives(r, nullptr, bound, not_ordinal);
    case TK_TILDE:
      return read_negated_first_field(r, bound, not_ordinal);
    default:
      break;
  }
  if (text_is("or")) return read_group(r, 1);
  if (text_is("and")) return read_group(r, 0);
  if (kind == TK_WORD || kind == TK_STRING || kind == TK_NUMBER)
    return read_alternatives(r, one_name_list(), bound, not_ordinal);
  error("Unexpected item found, expecting a pattern.");
  if (unopened && kind == TK_LPAREN)
    skip_to_closing_paren();
  else
    skip_rest_of_group(kind);
  return 0;
}

}  // namespace

rule* enter_rule(NameTree<rule>& tree, const char* name) {
  rule* r = tree.find(name);
  if (r != nullptr) {
    warning("Duplicate rule name, erasing old info.");
  } else {
    r = alloc_rule();
    r->name = add_symbol(name)->text;
    r->file = run.current_file_name;
    tree.insert(r);
  }
  current_rule = r;
  return r;
}

rel* enter_relation(const char* name) {
  rel* relation = find_relation(name);
  if (relation == nullptr) {
    relation = alloc_rel();
    relation->name = add_symbol(name)->text;
    knowledge_base.relation_tree.insert(relation);
  }
  current_relation = relation;
  return relation;
}

int16_t parse_defrule() {
  reset_rule_variables();
  int kind = read_token();
  if (kind != TK_WORD) {
    error("Expected a name following defrule keyword!");
    skip_rest_of_group(kind);
    return -1;
  }
  run.current_construct_name = current_token.text;
  if (settings.verbose)
    emit_text(TextLine().text("\n\nProcessing rule: ").prefix(current_token.text, 40).view());
  rule* r = enter_rule(knowledge_base.rule_tree, current_token.text);
  kind = read_token();
  if (kind == TK_STRING) {
    r->comment = current_token.text;
    kind = read_token();
  }
  empty_not_variables();
  if (parse_lhs(r, kind) != 0) return RESYNC;
  check_negated_variables(r);
  empty_not_variables();
  reset_blocks();
  if (parse_actions(r) != 0) return RESYNC;
  finish_rule_variables();
  return 0;
}

int16_t parse_lhs(rule* r, int kind) {
  if (read_first_element(r, kind) != 0) {
    error("Expected a ' (' or variable on LHS.");
    return RESYNC;
  }
  while (current_token.kind != TK_ARROW) {
    int16_t result;
    if (current_token.kind == TK_LPAREN) {
      result = parse_conditional_element(r, 0, 0);
    } else if (current_token.kind == TK_SINGLE_VAR) {
      accepted_variable = nullptr;
      // A failed registration leaves its last token in hand: only a "("
      // there (read where "<-" belongs) opened the element's group.
      element_unopened =
          register_fact_variable(current_token.text, 0, &accepted_variable) ==
              -1 &&
          current_token.kind != TK_LPAREN;
      result = parse_conditional_element(r, 1, 0);
      element_unopened = false;
    } else {
      error("Expected a ' (' or variable on LHS.");
      return RESYNC;
    }
    if (result == RESYNC) return RESYNC;
    read_token();
  }
  return 0;
}

int16_t parse_conditional_element(rule* r, int bound, int32_t not_ordinal) {
  if (element_depth >= kMaxElementDepth) {
    error("Conditional elements nested too deeply; element skipped.");
    skip_to_closing_paren();
    return 0;
  }
  ++element_depth;
  int16_t result = dispatch_element(r, bound, not_ordinal);
  --element_depth;
  return result;
}

mult_rel* read_relation_alternatives(mult_rel* list, rule* r,
                                     int32_t not_ordinal) {
  int kind = read_token();
  if (kind == TK_AMP || kind == TK_BAR) {
    bool expect_more = false;
    do {
      kind = read_token();
      switch (kind) {
        case TK_TILDE:
          expect_more = true;
          break;
        case TK_WILDCARD:
        case TK_MULTI_WILDCARD:
          error("Invalid wildcard after '&' or '|'.");
          expect_more = false;
          kind = read_token();
          break;
        case TK_LPAREN: {
          if (!expect_more) error("Unexpected '(' in relation field.");
          TokenSource source = stream_source();
          scan_expression(source, kActionMode, 0, 0);
          expect_more = false;
          kind = read_token();
          break;
        }
        case TK_SINGLE_VAR:
        case TK_MULTI_VAR:
          expect_more = false;
          ++r->pattern_count;
          note_first_field_variable(not_ordinal);
          warn_first_field_variable();
          kind = read_token();
          break;
        case TK_WORD:
        case TK_STRING:
        case TK_NUMBER:
          if (kind == TK_WORD && (is_word("=") || is_word(":"))) {
            expect_more = true;
            break;
          }
          {
            mult_rel* entry = one_name_list();
            entry->next = list;
            list = entry;
          }
          expect_more = false;
          kind = read_token();
          break;
        default:
          // Nothing else continues the alternatives, not even after "~",
          // "=" or ":", so the pattern's own ")" is never read past.
          expect_more = false;
          break;
      }
    } while (expect_more || kind == TK_AMP || kind == TK_BAR);
  }
  push_back_token(current_token.kind, current_token.text, current_token.number);
  return list;
}

namespace {

// The symbols of the first entries of a buffered pattern, kept for its
// replays.
constexpr int kKnownPatternSymbols = 64;

struct PatternSymbols {
  symbol* of[kKnownPatternSymbols];
  int32_t count = 0;
};

// Buffers the rest of a pattern through its ")" (or the end of input),
// noting the symbols of the first entries' texts in known.
field* buffer_pattern(PatternSymbols& known) {
  field* head = nullptr;
  field** tail = &head;
  int depth = 1;
  while (depth > 0) {
    int kind = read_token();
    if (kind == TK_END_OF_FILE) break;
    if (kind == TK_LPAREN) ++depth;
    if (kind == TK_RPAREN) --depth;
    symbol* sym = current_token_symbol();
    field* entry = alloc_field();
    entry->text = sym->text;
    entry->kind = kind;
    *tail = entry;
    tail = &entry->next;
    if (known.count < kKnownPatternSymbols) known.of[known.count++] = sym;
  }
  return head;
}

int count_template_names(const mult_rel* list, int* names) {
  int templates = 0;
  *names = 0;
  for (; list != nullptr; list = list->next) {
    ++*names;
    if (find_template(list->name) != nullptr) ++templates;
  }
  return templates;
}

}  // namespace

int16_t record_pattern(rule* r, mult_rel* list, int bound,
                       int32_t not_ordinal) {
  var* fact_variable = bound ? accepted_variable : nullptr;
  int names = 0;
  int template_flag = 0;
  field* slot_variables = nullptr;
  if (count_template_names(list, &names) > 0) {
    if (names != 1) {
      error("Template names may not be used in a logical expression.");
      skip_to_closing_paren();
      return -1;
    }
    templ_pattern_to_rel_pattern(list->name, kPatternMode, &slot_variables);
    template_flag = 1;
  }
  PatternSymbols known;
  field* buffered = buffer_pattern(known);
  bool repeat = false;
  for (const mult_rel* name = list; name != nullptr; name = name->next) {
    rel* relation = enter_relation(name->name);
    ++r->pattern_count;
    TokenSource source = buffered_source(buffered, repeat);
    source.symbols = known.of;
    source.known_symbols = known.count;
    int32_t count = scan_fields(relation, source, kPatternMode, not_ordinal,
                                slot_variables, template_flag);
    add_rule_ref(&relation->lhs_refs, current_rule, count);
    // A count of 0 is a punted pattern: there is nothing to check.
    if (settings.verify_with_defrelations && count != 0)
      check_field_count(relation->name, count, 0);
    if (fact_variable != nullptr) fact_variable->relation = relation;
    repeat = true;
  }
  release_field_list(buffered);
  release_field_list(slot_variables);
  return 0;
}
