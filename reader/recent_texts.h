// The texts met lately, on both sides of the read-ahead ring.
//
// Most tokens repeat a text seen a few tokens before (a rule's variables,
// the relations its patterns name, the keywords). The lexer's thread keeps
// the last text of each slot (a slot is picked by the text's hash); a token
// whose text and number are its slot's goes into the ring as the slot
// number alone. The readers' thread keeps, per slot, the symbol interned
// for the text that the last full record of that slot carried, and its
// number. Both sides see the same records in the same order, so the slot
// says which symbol without a look into the symbol table, and without the
// text crossing to the other core. Past the slots come the fixed texts
// (punctuation and the like), so that every token but a new text is read
// the same way.
#ifndef NOLT_READER_RECENT_TEXTS_H_
#define NOLT_READER_RECENT_TEXTS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "reader/lexer.h"

struct symbol;

namespace recent_texts {

constexpr size_t kSlots = 1024;
constexpr size_t kTextBytes = 22;  // longer texts always travel in full
// The index of a fixed text's entry, past the slots.
constexpr size_t kFixed = kSlots;
constexpr size_t kEntries = kSlots + kFixedTextCount;
// Said by a full record whose text takes no slot.
constexpr uint16_t kNoSlot = 0xffff;
static_assert(kEntries < kNoSlot);

inline size_t slot_of(uint32_t hash) { return hash & (kSlots - 1); }

// Whether a text of that length that holds no NUL byte may take a slot.
inline bool fits(size_t length) { return length <= kTextBytes; }

}  // namespace recent_texts

// The lexer's side: the last text and number of each slot.
class RecentTexts {
 public:
  void clear() { std::memset(slots_, 0, sizeof slots_); }

  // True when text (that fits and holds no NUL) and number are its slot's;
  // else they become the slot's and false is returned.
  bool seen(const char* text, size_t length, uint32_t hash, float number) {
    Slot& slot = slots_[recent_texts::slot_of(hash)];
    uint32_t bits;
    std::memcpy(&bits, &number, sizeof bits);
    if (slot.used && slot.hash == hash && slot.length == length && slot.number_bits == bits &&
        std::memcmp(slot.text, text, length) == 0)
      return true;
    slot.used = true;
    slot.hash = hash;
    slot.number_bits = bits;
    slot.length = static_cast<uint8_t>(length);
    std::memcpy(slot.text, text, length);
    return false;
  }

 private:
  struct Slot {
    uint32_t hash;
    uint32_t number_bits;
    uint8_t length;
    bool used;
    char text[recent_texts::kTextBytes];
  };
  static_assert(sizeof(Slot) == 32);
  Slot slots_[recent_texts::kSlots];
};

// The readers' side: what each slot's last text was read as, and the fixed
// texts after them.
class RecentSymbols {
 public:
  struct Entry {
    const char* text;
    symbol* sym;     // null for a fixed text
    float number;
  };

  RecentSymbols() {
    clear();
    for (size_t code = 0; code < kFixedTextCount; ++code)
      entries_[recent_texts::kFixed + code] = Entry{fixed_text(static_cast<int>(code)), nullptr, 0};
  }
  // Forgets the slots (not the fixed texts).
  void clear() {
    for (size_t i = 0; i < recent_texts::kSlots; ++i) entries_[i] = Entry{"", nullptr, 0};
  }
  // Any index a record may carry: its entry. An index past them all (only
  // a broken record could carry one) reads as the unknown text.
  const Entry& at(size_t index) const {
    return entries_[index < recent_texts::kEntries ? index
                                                   : recent_texts::kFixed + kTextUnknown];
  }
  void put(size_t slot, symbol* sym, const char* text, float number) {
    entries_[slot & (recent_texts::kSlots - 1)] = Entry{text, sym, number};
  }

 private:
  Entry entries_[recent_texts::kEntries];
};

#endif  // NOLT_READER_RECENT_TEXTS_H_
