#include "store/builtin.h"

#include "nolt.h"
#include "store/alloc.h"

const BuiltinRow kBuiltinTable[kBuiltinCount] = {
    {"AND", 53},
    {"ASSERT", 3},
    {"BATCH", 52},
    {"BIND", 6},
    {"CALL", 44},
    {"CLEAR", 1},
    {"CLOSE", 7},
    {"CONSERVE-MEM", 8},
    {"DRIBBLE-ON", 9},
    {"DRIBBLE-OFF", 10},
    {"EQ", 55},
    {"EVENP", 80},
    {"EXCISE", 11},
    {"EXIT", 78},
    {"FACTS", 5},
    {"FETCH", 73},
    {"FORMAT", 12},
    {"FPRINTOUT", 13},
    {"GENSYM", 14},
    {"HALT", 15},
    {"HELP", 71},
    {"HELP-PATH", 72},
    {"IF", 16},
    {"LENGTH", 17},
    {"LIST-DEFFACTS", 18},
    {"LOAD", 19},
    {"LOAD-FACTS", 41},
    {"MATCHES", 20},
    {"MEM-USED", 21},
    {"MV-APPEND", 46},
    {"MV-DELETE", 45},
    {"MV-SUBSEQ", 49},
    {"NEQ", 66},
    {"NTH", 22},
    {"NOT", 56},
    {"NUMBERP", 77},
    {"ODDP", 79},
    {"OPEN", 23},
    {"OR", 54},
    {"PPDEFFACT", 24},
    {"PPRULE", 25},
    {"PRINTOUT", 26},
    {"PRINT_REGION", 74},
    {"READ", 27},
    {"READLINE", 28},
    {"RELEASE-MEM", 29},
    {"RESET", 30},
    {"RETRACT", 31},
    {"RULES", 4},
    {"RUN", 32},
    {"SAVE", 42},
    {"SAVE-FACTS", 43},
    {"SETGEN", 33},
    {"STR_CAT", 34},
    {"STR_ASSERT", 40},
    {"STR-EXPLODE", 47},
    {"STR-IMPLODE", 48},
    {"STR-INDEX", 51},
    {"STRING_ASSERT", 35},
    {"STRINGP", 76},
    {"SUBSET", 2},
    {"SUB-STRING", 50},
    {"SYSTEM", 36},
    {"TOSS", 75},
    {"UNWATCH", 37},
    {"WATCH", 38},
    {"WHILE", 39},
    {"WORDP", 81},
    {"!", 57},
    {"&&", 58},
    {"||", 59},
    {">", 60},
    {"<", 61},
    {">=", 62},
    {"<=", 63},
    {"=", 64},
    {"!=", 65},
    {"/", 67},
    {"*", 68},
    {"+", 69},
    {"-", 70},
};

namespace {

// A node of the letter tree.
struct letter {
  char letter;
  struct letter* parent;
  struct letter* first_child;
  struct letter* next_sibling;
  int16_t code;  // -1 no name ends here, -2 two rows ended here, root 0
};

// Built once per process (on the first is_builtin) and never released.
letter* root = nullptr;
// The node reached by the last step of a lookup.
letter* cursor = nullptr;
// The root's children by their letter: the first step of every lookup
// would otherwise pass along a sibling list as long as the alphabet.
letter* first_letters[256] = {};

// new_letter: a counted node with code -1; a refused node ends
// the process with "Out of memory." (must_alloc).
letter* new_letter(char character, letter* parent) {
  letter* node = static_cast<letter*>(must_alloc(sizeof(letter), "new_letter"));
  node->letter = character;
  node->parent = parent;
  node->first_child = nullptr;
  node->next_sibling = nullptr;
  node->code = -1;
  return node;
}

letter* find_child(const letter* node, char character) {
  for (letter* child = node->first_child; child != nullptr; child = child->next_sibling)
    if (child->letter == character) return child;
  return nullptr;
}

void build_tree() {
  root = new_letter('\0', nullptr);
  root->code = 0;
  for (const BuiltinRow& row : kBuiltinTable) {
    letter* node = root;
    for (const char* p = row.name; *p != '\0'; ++p) {
      char c = *p;
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      letter* child = find_child(node, c);
      if (child == nullptr) {
        child = new_letter(c, node);
        if (node->first_child == nullptr) {
          node->first_child = child;
        } else {
          letter* last = node->first_child;
          while (last->next_sibling != nullptr) last = last->next_sibling;
          last->next_sibling = child;
        }
      }
      node = child;
    }
    node->code = node->code == -1 ? row.code : -2;
  }
  for (letter* child = root->first_child; child != nullptr; child = child->next_sibling)
    first_letters[static_cast<unsigned char>(child->letter)] = child;
}

}  // namespace

int is_builtin(const char* name) {
  if (root == nullptr) build_tree();
  cursor = root;
  // The root ends no name.
  if (name == nullptr || *name == '\0') return 0;
  cursor = first_letters[static_cast<unsigned char>(*name)];
  if (cursor == nullptr) return 0;
  for (const char* p = name + 1; *p != '\0'; ++p) {
    letter* child = find_child(cursor, *p);
    if (child == nullptr) return 0;
    cursor = child;
  }
  return cursor->code > 0 ? 1 : 0;
}
