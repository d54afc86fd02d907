// The trace file reader. Lines are recognised by their prefixes (a table per
// format), events are counted on the traced-relation tree and the traced-rule
// list, and every asserted fact is recorded and checked.
//
// Beside the tree and the list the reader keeps, for one file, the indexes
// that keep a long trace linear: per fact number the stack of facts with
// that number that are still alive (a retraction is credited to the newest
// of them), per rule name its record, and per traced relation the interval
// of names its subtree covers, which orders any two relations as a pre-order
// walk of the tree would meet them without walking it.
#include "trace/trace_reader.h"

#include <sys/types.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "driver/output.h"
#include "nolt.h"
#include "store/records.h"
#include "store/symbol.h"
#include "trace/fact_checks.h"

namespace {

constexpr uint32_t kNoLive = std::numeric_limits<uint32_t>::max();

// A traced relation with the names that bound its subtree: every name
// strictly between low and high (nullptr: unbounded) hangs below it. A leaf's
// bounds are its neighbours in name order when it is inserted, and they never
// change afterwards.
struct RelationEntry {
  a_rel* record;
  const char* low;
  const char* high;
};

// A fact still alive, on the stack of its number.
struct LiveFact {
  RelationEntry* relation;
  uint32_t below;  // the next older live fact of the same number
};

struct NumberSlot {
  RelationEntry* walk_first = nullptr;  // where the plain walk finds it first
  uint32_t live_top = kNoLive;
};

struct ReaderState {
  std::map<std::string_view, RelationEntry> relations;
  std::unordered_map<int32_t, NumberSlot> numbers;
  std::vector<LiveFact> live;
  uint32_t free_live = kNoLive;  // reusable entries of live, chained by below
  std::unordered_map<std::string_view, a_rule*> rules;
  a_rule* rules_tail = nullptr;
  bool first_fact_checked = false;
  bool first_fire_checked = false;
};

std::unique_ptr<ReaderState> reader;

ReaderState& state() {
  if (reader == nullptr) begin_trace_reading();
  return *reader;
}

// Counts stop at the ends of their range instead of wrapping.
void add_to(int32_t& count, int32_t amount) {
  int64_t sum = static_cast<int64_t>(count) + amount;
  if (sum > std::numeric_limits<int32_t>::max()) sum = std::numeric_limits<int32_t>::max();
  if (sum < std::numeric_limits<int32_t>::min()) sum = std::numeric_limits<int32_t>::min();
  count = static_cast<int32_t>(sum);
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

void skip_spaces(std::string_view text, size_t* position) {
  while (*position < text.size() && text[*position] == ' ') ++*position;
}

// The text from position up to (not including) the first of the stop
// characters or the end; position ends there.
std::string_view text_until(std::string_view text, size_t* position, const char* stops) {
  size_t start = *position;
  size_t end = text.find_first_of(stops, start);
  if (end == std::string_view::npos) end = text.size();
  *position = end;
  return text.substr(start, end - start);
}

const char* intern(std::string_view text) { return add_symbol(text.data(), text.size())->text; }

// A name as "%.40s" shows it.
std::string shown_name(std::string_view name) {
  return std::string(name.substr(0, 40));
}

// Whether name lies in the subtree of entry (entry itself included).
bool covers(const RelationEntry* entry, const char* name) {
  return (entry->low == nullptr || std::strcmp(entry->low, name) < 0) &&
         (entry->high == nullptr || std::strcmp(name, entry->high) < 0);
}

// Whether a pre-order walk meets a before b: an ancestor comes first, and of
// two relations in different subtrees the one with the smaller name.
bool walks_before(const RelationEntry* a, const RelationEntry* b) {
  if (a == b) return false;
  if (covers(a, b->record->name)) return true;
  if (covers(b, a->record->name)) return false;
  return std::strcmp(a->record->name, b->record->name) < 0;
}

// The fact numbered number was recorded on entry's relation; alive tells
// whether a retraction may still be credited to it.
void index_fact(ReaderState& s, RelationEntry* entry, int32_t number, bool alive) {
  NumberSlot& slot = s.numbers[number];
  if (slot.walk_first == nullptr || walks_before(entry, slot.walk_first))
    slot.walk_first = entry;
  if (!alive) return;
  uint32_t index;
  if (s.free_live != kNoLive) {
    index = s.free_live;
    s.free_live = s.live[index].below;
  } else {
    index = static_cast<uint32_t>(s.live.size());
    s.live.push_back({});
  }
  s.live[index] = {entry, slot.live_top};
  slot.live_top = index;
}

// Adds a record that the tree already holds to the mirror, with its bounds.
RelationEntry* mirror_relation(ReaderState& s, a_rel* record, const char* low,
                               const char* high) {
  std::string_view key(record->name);
  return &s.relations.emplace(key, RelationEntry{record, low, high}).first->second;
}

// The mirror entry of the relation of that name, entering it in the
// knowledge base's tree when it is new.
RelationEntry* enter_relation(ReaderState& s, std::string_view name) {
  auto next = s.relations.lower_bound(name);
  if (next != s.relations.end() && next->first == name) return &next->second;
  const char* high = next == s.relations.end() ? nullptr : next->second.record->name;
  const char* low = next == s.relations.begin() ? nullptr : std::prev(next)->second.record->name;
  a_rel* record = alloc_a_rel();
  record->name = intern(name);
  knowledge_base.trace_relations.insert(record);
  return &s.relations.emplace_hint(next, std::string_view(record->name),
                                   RelationEntry{record, low, high})->second;
}

// Rebuilds the mirror of a tree that already holds records: bounds from the
// walk down, facts as candidates of the walk (none of them alive).
void mirror_existing_relations(ReaderState& s) {
  struct Step {
    a_rel* node;
    const char* low;
    const char* high;
  };
  std::vector<Step> stack;
  if (a_rel* root = knowledge_base.trace_relations.root()) stack.push_back({root, nullptr, nullptr});
  while (!stack.empty()) {
    Step step = stack.back();
    stack.pop_back();
    RelationEntry* entry = mirror_relation(s, step.node, step.low, step.high);
    for (fact_list* fact = step.node->facts; fact != nullptr; fact = fact->next)
      index_fact(s, entry, fact->number, false);
    if (step.node->right != nullptr) stack.push_back({step.node->right, step.node->name, step.high});
    if (step.node->left != nullptr) stack.push_back({step.node->left, step.low, step.node->name});
  }
}

a_rule* indexed_rule(ReaderState& s, std::string_view name) {
  auto found = s.rules.find(name);
  return found == s.rules.end() ? nullptr : found->second;
}

void read_compact_line(std::string_view line) {
  std::string_view text = line.substr(line.size() < 2 ? line.size() : 2);
  if (line.empty()) return;
  switch (line[0]) {
    case 'A':
      if (line.size() < 2) return;
      if (line[1] == 'S')
        trace_assert(text);
      else
        trace_activate(text);
      return;
    case 'R':
      trace_retract(text);
      return;
    case 'D':
      trace_deactivate(text);
      return;
    case 'F':
      trace_fire(text);
      return;
    default:
      return;
  }
}

// Dribble lines, by prefix in the order they are tested.
struct LinePrefix {
  std::string_view prefix;
  void (*handler)(std::string_view text);
};

const LinePrefix kDribblePrefixes[] = {
    {"QUARL>", nullptr},  // a prompt line, whatever follows it
    {"==> f-", trace_assert},
    {"==> Activation", trace_activate},
    {"<== f-", trace_retract},
    {"<== Activation", trace_deactivate},
    {"FIRE", trace_fire},
};

// Events inside a line, tested in this order where "=", "F" or "<" stands.
const LinePrefix kEmbeddedPrefixes[] = {
    {"==> f-", trace_assert},
    {"==> Activation ", trace_activate},
    {"FIRE ", trace_fire},
    {"<== f-", trace_retract},
    {"<== Activation ", trace_deactivate},
};

void read_dribble_line(std::string_view line) {
  for (const LinePrefix& entry : kDribblePrefixes) {
    if (!starts_with(line, entry.prefix)) continue;
    if (entry.handler != nullptr) entry.handler(line.substr(entry.prefix.size()));
    return;
  }
  if (!line.empty()) scan_embedded_event(line);
}

void next_line_number() { add_to(run.line_number, 1); }

// The bytes of the line being read (getline's buffer, grown to the longest
// line); given back when the file is done.
struct LineBuffer {
  char* bytes = nullptr;
  size_t capacity = 0;
  void release() {
    std::free(bytes);
    bytes = nullptr;
    capacity = 0;
  }
};
LineBuffer line_buffer;

// The check of the first fact or firing of a trace, made once per read: a
// number above 1 means the trace misses its start. The two lines of text
// vanish with the warning under -s.
void check_first_number(bool* checked, int32_t number, const char* warning,
                        const char* first_line, const char* second_line) {
  if (*checked) return;
  *checked = true;
  if (number <= 1) return;
  report_message(LEVEL_WARNING, warning);
  emit_text(first_line, 1);
  emit_text(second_line, 1);
}

}  // namespace

void begin_trace_reading() {
  reader = std::make_unique<ReaderState>();
  ReaderState& s = *reader;
  mirror_existing_relations(s);
  for (a_rule* r = knowledge_base.trace_rules; r != nullptr; r = r->next) {
    s.rules.emplace(std::string_view(r->name), r);  // the first of a name wins
    s.rules_tail = r;
  }
}

void end_trace_reading() { reader.reset(); }

a_rel* find_a_rel(const NameTree<a_rel>& tree, const char* name) {
  return name == nullptr ? nullptr : tree.find(name);
}

a_rule* find_a_rule(const char* name) {
  if (name == nullptr) return nullptr;
  for (a_rule* r = knowledge_base.trace_rules; r != nullptr; r = r->next)
    if (std::strcmp(r->name, name) == 0) return r;
  return nullptr;
}

a_rel* enter_a_rel(NameTree<a_rel>& tree, const char* name) {
  if (&tree == &knowledge_base.trace_relations && reader != nullptr)
    return enter_relation(*reader, name)->record;
  if (a_rel* found = tree.find(name)) return found;
  a_rel* record = alloc_a_rel();
  record->name = intern(name);
  tree.insert(record);
  return record;
}

traced_fact find_traced_fact(const NameTree<a_rel>& tree, int32_t number) {
  traced_fact found{nullptr, nullptr};
  tree.pre_order([&found, number](a_rel* relation) {
    if (found.fact != nullptr) return;
    for (fact_list* fact = relation->facts; fact != nullptr; fact = fact->next) {
      if (fact->number == number) {
        found = {fact, relation};
        return;
      }
    }
  });
  return found;
}

bool read_trace_line(std::FILE* file, std::string* line) {
  ssize_t length = getline(&line_buffer.bytes, &line_buffer.capacity, file);
  char* buffer = line_buffer.bytes;
  if (length <= 0) {
    line->clear();
    return false;
  }
  size_t size = static_cast<size_t>(length);
  if (buffer[size - 1] == '\n') {
    --size;
    if (size > 0 && buffer[size - 1] == '\r') --size;
  }
  const void* nul = std::memchr(buffer, '\0', size);
  if (nul != nullptr) size = static_cast<size_t>(static_cast<const char*>(nul) - buffer);
  line->assign(buffer, size);
  return true;
}

int32_t trace_number(std::string_view text, size_t* position) {
  skip_spaces(text, position);
  bool negative = false;
  if (*position < text.size() && (text[*position] == '-' || text[*position] == '+')) {
    negative = text[*position] == '-';
    ++*position;
  }
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  int64_t value = 0;
  while (*position < text.size() && text[*position] >= '0' && text[*position] <= '9') {
    value = value * 10 + (text[*position] - '0');
    if (value > kMax) value = kMax;
    ++*position;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

std::string_view trace_token(std::string_view text, size_t* position) {
  skip_spaces(text, position);
  size_t start = *position;
  size_t end = start;
  if (end < text.size() && text[end] == '"') {
    ++end;
    while (end < text.size()) {
      if (text[end] == '\\') {
        end += 2;  // the escaped character belongs to the string
      } else if (text[end++] == '"') {
        break;
      }
    }
    if (end > text.size()) end = text.size();
  } else {
    while (end < text.size() && text[end] != ' ' && text[end] != ')') ++end;
  }
  *position = end;
  return text.substr(start, end - start);
}

void trace_assert(std::string_view text) {
  ReaderState& s = state();
  size_t position = 0;
  int32_t number = trace_number(text, &position);
  check_first_number(&s.first_fact_checked, number, "Incomplete trace file!\n        ",
                     "The first asserted relation in the trace file is\n    ",
                     "    not fact 0. Trace file analysis may be incomplete");
  size_t open = text.find('(', position);
  position = open == std::string_view::npos ? text.size() : open + 1;
  std::string_view name = trace_token(text, &position);
  if (settings.verbose)
    emit_text(format_text("\n\nProcessing activated fact f-%d <%s>", number,
                          shown_name(name).c_str()));

  RelationEntry* entry = enter_relation(s, name);
  a_rel* relation = entry->record;
  add_to(relation->existing, 1);
  if (relation->existing > relation->max_existing) relation->max_existing = relation->existing;
  add_to(relation->asserted, 1);

  fact_list* fact = alloc_fact_list();
  fact->number = number;
  fact->field_count = 1;
  field** tail = &fact->fields;
  for (;;) {
    skip_spaces(text, &position);
    if (position >= text.size() || text[position] == ')') break;
    add_to(fact->field_count, 1);
    field* value = alloc_field();
    value->text = intern(trace_token(text, &position));
    value->kind = fact->field_count;
    *tail = value;
    tail = &value->next;
  }
  fact->next = relation->facts;
  relation->facts = fact;
  index_fact(s, entry, number, true);

  if (!settings.verify_with_defrelations) return;
  if (knowledge_base.relation_definitions.empty()) {
    report_message(LEVEL_WARNING, "Relations have not been defined.\n   ");
    emit_text("      Relations in the trace file can't be verified.", 1);
    return;
  }
  check_traced_fact(fact, relation->name);
}

void trace_retract(std::string_view text) {
  ReaderState& s = state();
  size_t position = 0;
  int32_t number = trace_number(text, &position);
  if (settings.verbose) emit_text(format_text("\n\nProcessing retracted fact f-%d", number));
  auto found = s.numbers.find(number);
  if (found == s.numbers.end()) return;  // no fact of that number
  // The newest fact of that number still alive takes the retraction; when
  // every one is retracted already, the first a pre-order walk of the tree
  // meets does, so retracting a fact twice counts twice.
  NumberSlot& slot = found->second;
  RelationEntry* entry = slot.walk_first;
  if (slot.live_top != kNoLive) {
    uint32_t index = slot.live_top;
    entry = s.live[index].relation;
    slot.live_top = s.live[index].below;
    s.live[index].below = s.free_live;
    s.free_live = index;
  }
  add_to(entry->record->retracted, 1);
  add_to(entry->record->existing, -1);
}

void trace_activate(std::string_view text) {
  ReaderState& s = state();
  size_t position = 0;
  trace_number(text, &position);  // the salience
  skip_spaces(text, &position);
  std::string_view name = text_until(text, &position, ":");
  if (settings.verbose)
    emit_text(format_text("\n\nProcessing activated rule <%s>", shown_name(name).c_str()));
  if (a_rule* known = indexed_rule(s, name)) {
    add_to(known->activated, 1);
    return;
  }
  a_rule* record = alloc_a_rule();
  record->name = intern(name);
  record->activated = 1;
  if (s.rules_tail != nullptr)
    s.rules_tail->next = record;
  else
    knowledge_base.trace_rules = record;
  s.rules_tail = record;
  s.rules.emplace(std::string_view(record->name), record);
}

void trace_deactivate(std::string_view text) {
  ReaderState& s = state();
  size_t position = 0;
  trace_number(text, &position);  // the salience
  skip_spaces(text, &position);
  std::string_view name = text_until(text, &position, " :");
  if (settings.verbose)
    emit_text(format_text("\n\nProcessing deactivated rule <%s>", shown_name(name).c_str()));
  if (a_rule* known = indexed_rule(s, name)) add_to(known->deactivated, 1);
}

void trace_fire(std::string_view text) {
  ReaderState& s = state();
  size_t position = 0;
  skip_spaces(text, &position);
  int32_t number = trace_number(text, &position);
  check_first_number(&s.first_fire_checked, number, "Incomplete trace file!",
                     "\n         The first rule firing in the trace file is not",
                     "\n         FIRE 1. Trace file analysis may be incomplete");
  skip_spaces(text, &position);
  std::string_view name = text_until(text, &position, " :");
  if (settings.verbose)
    emit_text(format_text("\n\nProcessing rule firing <%s>", shown_name(name).c_str()));
  if (a_rule* known = indexed_rule(s, name)) add_to(known->fired, 1);
}

void scan_embedded_event(std::string_view line) {
  for (size_t i = line.find_first_of("=F<"); i != std::string_view::npos;
       i = line.find_first_of("=F<", i + 1)) {
    std::string_view rest = line.substr(i);
    for (const LinePrefix& entry : kEmbeddedPrefixes) {
      if (!starts_with(rest, entry.prefix)) continue;
      entry.handler(rest.substr(entry.prefix.size()));
      return;
    }
  }
}

void read_trace_file(const char* name) {
  std::FILE* file = name == nullptr ? nullptr : std::fopen(name, "rb");
  if (file == nullptr) {
    emit_text("Can't open trace file \n");
    fatal_exit();
  }
  emit_text("\n");
  begin_trace_reading();
  run.line_number = 0;
  run.current_construct_name = "Trace file";

  std::string line;
  void (*read_line)(std::string_view) = nullptr;
  if (read_trace_line(file, &line)) {
    run.line_number = 1;
    if (starts_with(line, "NOLT>")) {
      read_line = read_compact_line;
    } else if (starts_with(line, "QUARL>")) {
      run.current_construct_name = "Dribble file";
      read_line = read_dribble_line;
    }
  }
  if (read_line == nullptr) {
    report_message(LEVEL_ERROR, "NOLT Trace file was not found \n");
  } else {
    while (read_trace_line(file, &line)) {
      next_line_number();
      read_line(line);
    }
    run.line_number = 0;
  }
  end_trace_reading();
  line_buffer.release();
  std::fclose(file);
}
