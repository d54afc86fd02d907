// The texts met lately, on both sides of the read-ahead ring.
//
// Most tokens repeat a text seen a few tokens before (a rule's variables,
// the relations its patterns name, the keywords). The lexer's thread keeps
// the last text of each slot (a slot is picked by the text's hash); a token
// whose text is in its slot goes into the ring as the slot number alone.
// The readers' thread keeps, per slot, the symbol interned for the text
// that the last full record of that slot carried. Both sides see the same
// records in the same order, so the slot says which symbol without a look
// into the symbol table, and without the text crossing to the other core.
#ifndef NOLT_READER_RECENT_TEXTS_H_
#define NOLT_READER_RECENT_TEXTS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

struct symbol;

namespace recent_texts {

constexpr size_t kSlots = 4096;
constexpr size_t kTextBytes = 26;  // longer texts always travel in full

inline size_t slot_of(uint32_t hash) { return hash & (kSlots - 1); }

// Whether a text of that length that holds no NUL byte may take a slot.
inline bool fits(size_t length) { return length <= kTextBytes; }

}  // namespace recent_texts

// The lexer's side: the last text of each slot.
class RecentTexts {
 public:
  void clear() { std::memset(slots_, 0, sizeof slots_); }

  // True when text (that fits and holds no NUL) is its slot's text; else it
  // becomes the slot's text and false is returned.
  bool seen(const char* text, size_t length, uint32_t hash) {
    Slot& slot = slots_[recent_texts::slot_of(hash)];
    if (slot.used && slot.hash == hash && slot.length == length &&
        std::memcmp(slot.text, text, length) == 0)
      return true;
    slot.used = true;
    slot.hash = hash;
    slot.length = static_cast<uint8_t>(length);
    std::memcpy(slot.text, text, length);
    return false;
  }

 private:
  struct Slot {
    uint32_t hash;
    uint8_t length;
    bool used;
    char text[recent_texts::kTextBytes];
  };
  static_assert(sizeof(Slot) == 32);
  Slot slots_[recent_texts::kSlots];
};

// The readers' side: the symbol of each slot's last text.
class RecentSymbols {
 public:
  void clear() { std::memset(symbols_, 0, sizeof symbols_); }
  symbol* at(size_t slot) const { return symbols_[slot & (recent_texts::kSlots - 1)]; }
  void put(uint32_t hash, symbol* sym) { symbols_[recent_texts::slot_of(hash)] = sym; }

 private:
  symbol* symbols_[recent_texts::kSlots];
};

#endif  // NOLT_READER_RECENT_TEXTS_H_
