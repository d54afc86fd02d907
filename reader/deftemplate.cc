#include "reader/deftemplate.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "driver/output.h"
#include "nolt.h"
#include "reader/fields.h"
#include "reader/scanner.h"
#include "store/alloc.h"
#include "store/records.h"
#include "store/symbol.h"
#include "verify/defrelation.h"

namespace {

// The type flags of one slot's attributes.
constexpr int kWordType = 1;
constexpr int kStringType = 2;
constexpr int kNumberType = 4;
constexpr int kInvalidType = 8;
constexpr int kDefaultSeen = 16;

// Above this many slots, name lookups go through a hash index.
constexpr size_t kSlotIndexThreshold = 8;

void error(const std::string& message) { report_message(LEVEL_ERROR, message); }

void warning(const std::string& message) {
  report_message(LEVEL_WARNING, message);
}

token* read_record() { return read_token_record(run.current_input); }

bool is_word(const token* t, const char* text) {
  return t->kind == TK_WORD && std::strcmp(t->text, text) == 0;
}

// End of input stands for the ")" of whatever group is being read.
bool closes_group(const token* t) {
  return t->kind == TK_RPAREN || t->kind == TK_END_OF_FILE;
}

// The token's text as a symbol text that lives for the run.
const char* symbol_text(const token* t) {
  if (t->symbol != nullptr) return t->symbol->text;
  return add_symbol(t->text)->text;
}

token* make_token(int kind, const char* text, symbol* sym = nullptr) {
  token* t = alloc_token();
  t->kind = static_cast<int16_t>(kind);
  t->text = text;
  t->symbol = sym;
  t->display_text = text;
  return t;
}

token* make_word(const char* text) {
  symbol* sym = add_symbol(text);
  return make_token(TK_WORD, sym->text, sym);
}

token* copy_token(const token* source) {
  token* t = alloc_token();
  *t = *source;
  return t;
}

// Skips the rest of the group open here after an error at a token of the
// given kind: a ")" has closed the group already, a "(" opens a nested
// group that is closed first.
void skip_rest_after(int kind) {
  if (kind == TK_RPAREN || kind == TK_END_OF_FILE) return;
  if (kind == TK_LPAREN) skip_to_closing_paren();
  skip_to_closing_paren();
}

// A list of token records with its tail, owning nodes and tokens.
class TokenQueue {
 public:
  bool empty() const { return head_ == nullptr; }
  token_node* head() const { return head_; }

  void append(token* t) {
    token_node* node = alloc_token_node();
    node->token = t;
    node->next = nullptr;
    if (tail_ != nullptr)
      tail_->next = node;
    else
      head_ = node;
    tail_ = node;
  }

  // Hands the list over and forgets it.
  token_node* take() {
    token_node* list = head_;
    head_ = tail_ = nullptr;
    return list;
  }

  // Moves every token to the end of the scanner's pending list.
  void move_to_pending() {
    token_node* node = take();
    while (node != nullptr) {
      token_node* next = node->next;
      append_pending_token(node->token);
      release_token_node(node);
      node = next;
    }
  }

  void release() { release_token_node_list(take()); }

 private:
  token_node* head_ = nullptr;
  token_node* tail_ = nullptr;
};

bool is_single_field(const def_slot* slot) {
  return slot->min_elements == 1 && slot->max_elements == 1;
}

void release_slots(def_tmp* tmpl) {
  release_def_slot_list(tmpl->slots);
  tmpl->slots = nullptr;
}

// Finds slots by name: a plain walk for small templates, a hash index for
// large ones.
class SlotLookup {
 public:
  explicit SlotLookup(const def_tmp* tmpl) : tmpl_(tmpl) {
    size_t count = 0;
    for (def_slot* s = tmpl->slots; s != nullptr; s = s->next) ++count;
    if (count <= kSlotIndexThreshold) return;
    indexed_ = true;
    for (def_slot* s = tmpl->slots; s != nullptr; s = s->next)
      by_name_.try_emplace(s->name, s);  // the first of a name wins
  }

  def_slot* find(const char* name) const {
    if (!indexed_) return find_slot(tmpl_, name);
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
  }

 private:
  const def_tmp* tmpl_;
  bool indexed_ = false;
  std::unordered_map<std::string_view, def_slot*> by_name_;
};

// The reading of one deftemplate construct after its name.
class TemplateReader {
 public:
  TemplateReader(def_tmp* tmpl, token* name) : tmpl_(tmpl) {
    replay_.append(name);
  }

  // Reads the slots through the construct's ")". Returns 0, or RESYNC when
  // the construct was abandoned (the replay list is then released).
  int16_t read_slots();

  // Gives every slot name of the replay its slot's position as a number and
  // hands the list over.
  token_node* take_replay();

 private:
  // Reads the record that should open the next group of a list: returns it
  // when it is "("; else returns nullptr with *status 0 when the list ended
  // (its ")", or one in place of the end of input, is queued for replay) or
  // RESYNC after the error not_open.
  token* next_group(const char* not_open, int16_t* status);
  // Each returns 0, or RESYNC when the construct is abandoned.
  int16_t read_slot(token* open);
  int16_t read_attributes(def_slot* slot, int* flags);
  void read_attribute(def_slot* slot, token* open, int* flags);
  void read_default(def_slot* slot, int* flags);
  void take_default(def_slot* slot, token* value, token_node** tail);
  void read_element_count(def_slot* slot, bool is_max);
  void copy_attribute(token* open, token* keyword, int* flags);
  void check_type_token(const token* t, int* flags);
  void check_defaults(const def_slot* slot, int flags);
  def_slot* append_slot(const char* name);
  void abandon() { replay_.release(); }

  def_tmp* tmpl_;
  def_slot* last_slot_ = nullptr;
  TokenQueue replay_;
  bool multi_seen_ = false;      // a multi-field slot was accepted
  bool current_multi_ = false;   // the slot being read is the multi-field one
  std::unordered_map<std::string_view, def_slot*> slot_names_;
  std::vector<std::pair<token*, def_slot*>> slot_name_tokens_;
};

token* TemplateReader::next_group(const char* not_open, int16_t* status) {
  token* t = read_record();
  if (t->kind == TK_LPAREN) return t;
  *status = 0;
  if (t->kind == TK_RPAREN) {
    replay_.append(t);
  } else if (t->kind == TK_END_OF_FILE) {
    release_token(t);
    replay_.append(make_token(TK_RPAREN, ")"));
  } else {
    error(not_open);
    release_token(t);
    *status = RESYNC;
  }
  return nullptr;
}

int16_t TemplateReader::read_slots() {
  int16_t status = 0;
  while (token* t = next_group("Expecting a '(' inside a deftemplate", &status)) {
    if (read_slot(t) == RESYNC) {
      abandon();
      return RESYNC;
    }
  }
  if (status == RESYNC) abandon();
  return status;
}

int16_t TemplateReader::read_slot(token* open) {
  token* keyword = read_record();
  if (!is_word(keyword, "field") && !is_word(keyword, "multi-field")) {
    error(format_text("Unrecognized definition: %.40s inside a deftemplate",
                      keyword->text));
    skip_rest_after(keyword->kind);
    release_token(open);
    release_token(keyword);
    return 0;
  }
  current_multi_ = is_word(keyword, "multi-field");
  if (current_multi_) {
    symbol* field_word = add_symbol("field");
    keyword->text = keyword->display_text = field_word->text;
    keyword->symbol = field_word;
    if (multi_seen_) {
      error("Multiple multi-field slot descriptions found.  ");
      emit_text("All occurrances after first converted ");
      emit_text("to field description");
      current_multi_ = false;
    }
  }
  token* name = read_record();
  if (name->kind != TK_WORD) {
    if (settings.verbose)
      error(format_text(
          "Unrecognized slot name <%.40s>, Expected a WORD got a %.40s.",
          name->text, token_kind_name(name->kind)));
    else
      error(format_text("Unrecognized slot name %.40s inside a deftemplate",
                        name->text));
    skip_rest_after(name->kind);
    release_token(open);
    release_token(keyword);
    release_token(name);
    return 0;
  }
  if (slot_names_.count(symbol_text(name)) != 0) {
    error("Multiply defined template slot.  New definition ignored.");
    skip_to_closing_paren();
    release_token(open);
    release_token(keyword);
    release_token(name);
    return 0;
  }
  def_slot* slot = append_slot(symbol_text(name));
  if (current_multi_)
    multi_seen_ = true;
  else
    slot->max_elements = slot->min_elements = 1;
  replay_.append(open);
  replay_.append(keyword);
  replay_.append(name);
  slot_name_tokens_.push_back({name, slot});
  int flags = 0;
  if (read_attributes(slot, &flags) == RESYNC) return RESYNC;
  check_defaults(slot, flags);
  return 0;
}

def_slot* TemplateReader::append_slot(const char* name) {
  def_slot* slot = alloc_def_slot();
  slot->name = name;
  if (last_slot_ != nullptr)
    last_slot_->next = slot;
  else
    tmpl_->slots = slot;
  last_slot_ = slot;
  slot_names_.emplace(name, slot);
  return slot;
}

int16_t TemplateReader::read_attributes(def_slot* slot, int* flags) {
  const char* not_open = "Expecting a left paren in deftemplate slot description";
  int16_t status = 0;
  while (token* t = next_group(not_open, &status)) read_attribute(slot, t, flags);
  return status;
}

void TemplateReader::read_attribute(def_slot* slot, token* open, int* flags) {
  token* keyword = read_record();
  // "()" is a group that is closed already; it adds nothing.
  if (closes_group(keyword)) {
    release_token(open);
    release_token(keyword);
    return;
  }
  if (is_word(keyword, "default")) {
    release_token(open);
    release_token(keyword);
    read_default(slot, flags);
    return;
  }
  bool is_max = is_word(keyword, "max-number-of-elements");
  if (current_multi_ && (is_max || is_word(keyword, "min-number-of-elements"))) {
    release_token(open);
    release_token(keyword);
    read_element_count(slot, is_max);
    return;
  }
  copy_attribute(open, keyword, flags);
}

void TemplateReader::read_default(def_slot* slot, int* flags) {
  *flags |= kDefaultSeen;
  if (slot->defaults != nullptr) {
    error("Multiple default attributes within slot description");
    skip_to_closing_paren();
    return;
  }
  token* t = read_record();
  if (t->kind == TK_SINGLE_VAR && std::strcmp(t->text, "NONE") == 0) {
    release_token(t);
    token* next = read_record();
    int kind = next->kind;
    release_token(next);
    if (kind != TK_RPAREN && kind != TK_END_OF_FILE) {
      error("Expected right parenthesis after ?NONE.");
      skip_rest_after(kind);
    }
    return;
  }
  token_node* tail = nullptr;
  if (current_multi_) {
    while (!closes_group(t)) {
      take_default(slot, t, &tail);
      t = read_record();
    }
    release_token(t);
    return;
  }
  // A single-field slot takes one value; a ")" here closes the default.
  if (closes_group(t)) {
    if (t->kind == TK_RPAREN) error("Unrecognized default ) in deftemplate");
    release_token(t);
    return;
  }
  take_default(slot, t, &tail);
  token* next = read_record();
  int kind = next->kind;
  release_token(next);
  if (kind != TK_RPAREN && kind != TK_END_OF_FILE) {
    warning("Multiple default values not permitted in a ");
    emit_text("single value slot.", 1);
    skip_rest_after(kind);
  }
}

// Appends one default value to the slot being read, or reports it; a "("
// opens a group that is passed over whole.
void TemplateReader::take_default(def_slot* slot, token* value,
                                  token_node** tail) {
  if (value->kind == TK_WORD || value->kind == TK_NUMBER ||
      value->kind == TK_STRING) {
    token_node* node = alloc_token_node();
    node->token = value;
    if (*tail != nullptr)
      (*tail)->next = node;
    else
      slot->defaults = node;
    *tail = node;
    return;
  }
  error(format_text("Unrecognized default %.40s in deftemplate", value->text));
  if (value->kind == TK_LPAREN) skip_to_closing_paren();
  release_token(value);
}

void TemplateReader::read_element_count(def_slot* slot, bool is_max) {
  token* t = read_record();
  if (t->kind == TK_SINGLE_VAR && std::strcmp(t->text, "VARIABLE") == 0) {
    if (is_max)
      slot->max_elements = 9900;
    else
      slot->min_elements = 0;
  } else if (t->kind == TK_NUMBER) {
    int32_t value = truncate_to_int(t->number);
    if (is_max)
      slot->max_elements = value;
    else
      slot->min_elements = value;
  } else if (settings.verbose) {
    error("Expected a number for field ");
    emit_text(format_text("length, but found a %.40s", token_kind_name(t->kind)));
  } else {
    error("Expecting a number for field length definition");
  }
  int kind = t->kind;
  release_token(t);
  skip_rest_after(kind);
}

// Any other attribute goes to the replay whole, through its ")".
void TemplateReader::copy_attribute(token* open, token* keyword, int* flags) {
  bool is_type = is_word(keyword, "type");
  int64_t depth = keyword->kind == TK_LPAREN ? 2 : 1;
  replay_.append(open);
  replay_.append(keyword);
  while (depth > 0) {
    token* t = read_record();
    if (t->kind == TK_END_OF_FILE) {
      release_token(t);
      for (; depth > 0; --depth) replay_.append(make_token(TK_RPAREN, ")"));
      return;
    }
    if (is_type && depth == 1 && t->kind != TK_RPAREN) check_type_token(t, flags);
    if (t->kind == TK_LPAREN)
      ++depth;
    else if (t->kind == TK_RPAREN)
      --depth;
    replay_.append(t);
  }
}

void TemplateReader::check_type_token(const token* t, int* flags) {
  if (std::strcmp(t->text, "WORD") == 0) {
    *flags |= kWordType;
  } else if (std::strcmp(t->text, "STRING") == 0) {
    *flags |= kStringType;
  } else if (std::strcmp(t->text, "NUMBER") == 0) {
    *flags |= kNumberType;
  } else if (t->kind == TK_SINGLE_VAR && std::strcmp(t->text, "VARIABLE") == 0) {
    // As in a defrelation, ?VARIABLE allows every type; the definition
    // files NOLT writes use it for slots whose type is unknown.
    *flags |= kWordType | kStringType | kNumberType;
  } else {
    *flags |= kInvalidType;
    if (settings.verbose)
      error(format_text(
          "<%.40s> not a valid type. Expected <WORD, STRING or NUMBER>.",
          t->text));
    else
      error(format_text("<%.40s> not a valid type.", t->text));
  }
}

void TemplateReader::check_defaults(const def_slot* slot, int flags) {
  if (flags == kDefaultSeen) {
    if (settings.verbose)
      warning(format_text("No type specified for defaults in slot <%.40s>.",
                          slot->name));
    else
      error("No type specified for defaults.");
  }
  if (flags == 0 || (flags & kInvalidType) != 0) return;
  for (token_node* n = slot->defaults; n != nullptr; n = n->next) {
    const token* t = n->token;
    if ((t->kind == TK_WORD && !(flags & kWordType)) ||
        (t->kind == TK_STRING && !(flags & kStringType)) ||
        (t->kind == TK_NUMBER && !(flags & kNumberType)))
      error(format_text("Default value <%.40s> not of proper type.", t->text));
  }
}

token_node* TemplateReader::take_replay() {
  for (auto& [name, slot] : slot_name_tokens_) {
    name->kind = TK_NUMBER;
    name->number = static_cast<float>(slot->position);
  }
  slot_name_tokens_.clear();
  return replay_.take();
}

void report_missing_name(const token* name) {
  if (settings.verbose) {
    error("Expected a WORD following deftemplate, ");
    emit_text(format_text("found <%.40s> of type %.40s.", name->text,
                          token_kind_name(name->kind)));
  } else {
    error("Expected a name following deftemplate keyword!");
  }
}

// The value queues of one template pattern, one per field position.
class PositionQueues {
 public:
  explicit PositionQueues(int32_t field_count)
      : count_(field_count < 1 ? 2 : static_cast<size_t>(field_count) + 1) {
    size_ = count_ * sizeof(TokenQueue);
    void* block = must_alloc(size_, "templ_pattern_to_rel_pattern");
    queues_ = static_cast<TokenQueue*>(block);
    for (size_t i = 0; i < count_; ++i) new (&queues_[i]) TokenQueue();
  }
  ~PositionQueues() {
    for (size_t i = 0; i < count_; ++i) queues_[i].release();
    counted_free(queues_, size_);
  }
  PositionQueues(const PositionQueues&) = delete;
  PositionQueues& operator=(const PositionQueues&) = delete;

  // Positions outside the template land in queue 0, which is never used.
  TokenQueue& at(int32_t position) {
    if (position < 0 || static_cast<size_t>(position) >= count_) return queues_[0];
    return queues_[position];
  }

 private:
  size_t count_;
  size_t size_;
  TokenQueue* queues_;
};

// Counts the variables met in the slot values of one template pattern.
class SlotVariableCounter {
 public:
  explicit SlotVariableCounter(field** list) : list_(list) {
    if (list_ == nullptr) return;
    for (field* f = *list_; f != nullptr; f = f->next) by_name_.try_emplace(f->text, f);
  }

  void count(const token* t) {
    if (list_ == nullptr) return;
    const char* name = symbol_text(t);
    auto [it, inserted] = by_name_.try_emplace(name, nullptr);
    if (!inserted) {
      ++it->second->kind;
      return;
    }
    field* f = alloc_field();
    f->text = name;
    f->kind = 1;
    f->next = *list_;
    *list_ = f;
    it->second = f;
  }

 private:
  field** list_;
  std::unordered_map<std::string_view, field*> by_name_;
};

// Reads the value tokens of one slot through the slot's ")".
void read_slot_values(TokenQueue& queue, int mode, SlotVariableCounter& vars) {
  int64_t depth = 1;
  for (;;) {
    token* t = read_record();
    if (t->kind == TK_END_OF_FILE) {
      release_token(t);
      return;
    }
    if (t->kind == TK_LPAREN) {
      ++depth;
    } else if (t->kind == TK_RPAREN && --depth == 0) {
      release_token(t);
      return;
    }
    if (mode != kFactMode && (t->kind == TK_SINGLE_VAR || t->kind == TK_MULTI_VAR))
      vars.count(t);
    queue.append(t);
  }
}

// The tokens that stand for a slot given no value.
void emit_missing_slot(const def_slot* slot, int mode) {
  if (mode == kFactMode) {
    if (slot->defaults == nullptr) {
      append_pending_token(make_word("nil"));
      return;
    }
    for (token_node* n = slot->defaults; n != nullptr; n = n->next)
      append_pending_token(copy_token(n->token));
    return;
  }
  if (is_single_field(slot))
    append_pending_token(make_token(TK_WILDCARD, "?"));
  else
    append_pending_token(make_token(TK_MULTI_WILDCARD, "$?"));
}

}  // namespace

int16_t parse_deftemplate() {
  token* name = read_record();
  if (name->kind != TK_WORD) {
    report_missing_name(name);
    skip_rest_after(name->kind);
    release_token(name);
    return -1;
  }
  const char* text = symbol_text(name);
  run.current_construct_name = text;
  if (settings.verbose)
    emit_text(format_text("\n\nProcessing deftemplate: %.40s", text));
  // The patterns and facts of a template enter its name in the relation
  // tree too; only a name used while it was no template is a relation.
  def_tmp* tmpl = find_template(text);
  if (tmpl == nullptr && knowledge_base.relation_tree.find(text) != nullptr) {
    error(format_text(
        "Template <%.40s> being redefined, previously defined as a relation.",
        text));
    release_token(name);
    return RESYNC;
  }
  if (tmpl != nullptr) {
    warning(format_text("Redefining template %.40s, erasing old info", text));
    release_slots(tmpl);
  } else {
    tmpl = enter_template(text);
  }
  tmpl->file = run.current_file_name;
  TemplateReader reader(tmpl, name);
  int16_t status = reader.read_slots();
  // An abandoned template keeps the slots read so far, placed, so that its
  // patterns and facts still find their positions.
  assign_slot_positions(tmpl);
  if (status == RESYNC) return RESYNC;
  set_pending_tokens(reader.take_replay());
  return parse_template_definition();
}

def_tmp* enter_template(const char* name) {
  NameTree<def_tmp>& tree = knowledge_base.template_definitions;
  def_tmp* tmpl = tree.find(name);
  if (tmpl != nullptr) return tmpl;
  tmpl = alloc_def_tmp();
  tmpl->name = name;
  tmpl->file = run.current_file_name;
  tree.insert(tmpl);
  return tmpl;
}

def_tmp* find_template(const char* name) {
  if (name == nullptr) return nullptr;
  return knowledge_base.template_definitions.find(name);
}

int32_t count_templates() {
  int32_t count = 0;
  knowledge_base.template_definitions.in_order([&count](def_tmp*) { ++count; });
  return count;
}

def_slot* find_slot(const def_tmp* tmpl, const char* name) {
  for (def_slot* s = tmpl->slots; s != nullptr; s = s->next)
    if (std::strcmp(s->name, name) == 0) return s;
  return nullptr;
}

def_slot* slot_at_position(const def_tmp* tmpl, int32_t position) {
  for (def_slot* s = tmpl->slots; s != nullptr; s = s->next) {
    int64_t first = s->position;
    if (first <= position && position < first + s->max_elements) return s;
  }
  return nullptr;
}

def_slot* add_slot(def_tmp* tmpl, const char* name) {
  def_slot* slot = alloc_def_slot();
  slot->name = name;
  def_slot** end = &tmpl->slots;
  while (*end != nullptr) end = &(*end)->next;
  *end = slot;
  return slot;
}

void assign_slot_positions(def_tmp* tmpl) {
  int32_t counter = 1;
  def_slot* multi = nullptr;
  for (def_slot* s = tmpl->slots; s != nullptr; s = s->next) {
    if (is_single_field(s)) {
      s->position = ++counter;
    } else {
      if (multi != nullptr) multi->position = 0;
      multi = s;
    }
  }
  if (multi != nullptr) multi->position = ++counter;
  tmpl->field_count = counter;
}

void templ_pattern_to_rel_pattern(const char* name, int mode,
                                  field** slot_variables) {
  def_tmp* tmpl = find_template(name);
  if (tmpl == nullptr) return;
  int32_t field_count = tmpl->field_count;
  PositionQueues queues(field_count);
  SlotLookup lookup(tmpl);
  SlotVariableCounter vars(mode == kFactMode ? nullptr : slot_variables);
  token* t = read_record();
  while (!closes_group(t)) {
    if (t->kind != TK_LPAREN) {
      error("Expected left parenthesis within template pattern.");
      append_pending_token(t);
      return;
    }
    release_token(t);
    token* slot_name = read_record();
    def_slot* slot =
        slot_name->kind == TK_WORD ? lookup.find(slot_name->text) : nullptr;
    if (slot != nullptr) {
      release_token(slot_name);
      read_slot_values(queues.at(slot->position), mode, vars);
    } else {
      if (settings.verbose)
        error(format_text("Slot <%.40s> is not defined in deftemplate <%.40s>.",
                          slot_name->text, name));
      else
        error("Slot not defined in a deftemplate.");
      int kind = slot_name->kind;
      release_token(slot_name);
      skip_rest_after(kind);
    }
    t = read_record();
  }
  std::vector<def_slot*> by_position(
      static_cast<size_t>(field_count < 1 ? 1 : field_count) + 1, nullptr);
  for (def_slot* s = tmpl->slots; s != nullptr; s = s->next)
    if (s->position >= 2 && s->position <= field_count) by_position[s->position] = s;
  for (int32_t p = 2; p <= field_count; ++p) {
    def_slot* slot = by_position[p];
    if (slot == nullptr) continue;
    TokenQueue& queue = queues.at(p);
    if (!queue.empty())
      queue.move_to_pending();
    else
      emit_missing_slot(slot, mode);
  }
  if (t->kind == TK_RPAREN) {
    append_pending_token(t);
  } else {
    release_token(t);
    append_pending_token(make_token(TK_RPAREN, ")"));
  }
}
