#include "reader/token_record.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader/recent_texts.h"
#include "store/symbol.h"

namespace {

namespace tr = token_record;

RawToken fixed_token(int kind, uint8_t code, int32_t line) {
  RawToken t;
  t.kind = static_cast<int16_t>(kind);
  t.fixed = code;
  t.line = line;
  return t;
}

// The token points into text, so a temporary text is refused.
RawToken text_token(int kind, std::string&& text, int32_t line, float number = 0) = delete;
RawToken text_token(int kind, const std::string& text, int32_t line, float number = 0) {
  RawToken t;
  t.kind = static_cast<int16_t>(kind);
  t.interned = true;
  t.text = text.data();
  t.length = static_cast<uint32_t>(text.size());
  t.hash = text_hash(text.data(), text.size());
  t.number = number;
  t.line = line;
  return t;
}

// Every record's size is the bytes its encoding took, whatever it holds:
// readers step from record to record by size alone, so one wrong size
// would misread everything after it.
TEST(TokenRecordTest, SizeIsWhatEncodingWrote) {
  // The tokens point into these texts, which outlive them.
  const std::string word = "rule", twelve = "12", broken = "1x2", long_text(kMaxTokenText, 'x'),
                    with_nul("a\0b", 3);
  struct Case {
    const char* what;
    RawToken token;
    int32_t line_before;
    unsigned flags;
  };
  RawToken faulty = text_token(TK_NUMBER, broken, 9, 1);
  faulty.fault = kFaultInvalid;
  faulty.fault_line = 8;
  RawToken fixed_with_number = fixed_token(TK_LPAREN, kTextLeft, 1);
  fixed_with_number.number = 2.5f;
  RawToken fixed_fault = fixed_token(TK_END_OF_FILE, kTextStop, 40);
  fixed_fault.fault = kFaultEndInString;
  fixed_fault.fault_line = 3;
  const Case cases[] = {
      {"fixed, same line", fixed_token(TK_LPAREN, kTextLeft, 5), 5, 0},
      {"fixed, 15 lines on", fixed_token(TK_RPAREN, kTextRight, 20), 5, 0},
      {"fixed, 16 lines on", fixed_token(TK_RPAREN, kTextRight, 21), 5, tr::kLine},
      {"fixed, a line back", fixed_token(TK_RPAREN, kTextRight, 4), 5, tr::kLine},
      {"fixed with a number", fixed_with_number, 1, tr::kNumber},
      {"fixed with a fault", fixed_fault, 3, tr::kFault | tr::kLine},
      {"text", text_token(TK_WORD, word, 1), 1, tr::kText},
      {"number", text_token(TK_NUMBER, twelve, 1, 12), 1, tr::kText | tr::kNumber},
      {"longest text", text_token(TK_WORD, long_text, 1), 1, tr::kText},
      {"text with a NUL", text_token(TK_STRING, with_nul, 2), 1, tr::kText},
      {"everything", faulty, 1, tr::kText | tr::kNumber | tr::kFault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char record[tr::kMaxSize + 8];
    std::memset(record, 0x5a, sizeof record);
    char* end = tr::encode(c.token, c.line_before, record);
    ASSERT_LE(static_cast<size_t>(end - record), tr::kMaxSize);
    EXPECT_EQ(tr::size(record), static_cast<size_t>(end - record));
    EXPECT_EQ(tr::flags(record), c.flags);
    EXPECT_EQ(tr::kind(record), c.token.kind);
    if (!(c.flags & tr::kLine)) {
      EXPECT_EQ(c.line_before + tr::line_step(record), c.token.line);
    }
    if (c.flags & tr::kText) {
      EXPECT_EQ(tr::entry(record), recent_texts::kNoSlot);
      EXPECT_EQ(tr::hash(record), c.token.hash);
    } else {
      EXPECT_EQ(tr::entry(record), recent_texts::kFixed + c.token.fixed);
    }
  }
}

// With recent texts, a text and number met again in their slot shrink to
// the first four bytes; a different number, a text that shares the slot,
// a text too long for a slot and a text holding a NUL all travel in full.
TEST(TokenRecordTest, RecentTextsShrinkRepeatsOnly) {
  RecentTexts recent;
  recent.clear();
  const std::string fits(recent_texts::kTextBytes, 'f'), too_long(recent_texts::kTextBytes + 1, 'l');
  const std::string with_nul("n\0l", 3);
  // Two texts of the same slot.
  std::string a = "a0", b;
  for (int i = 1; b.empty(); ++i) {
    std::string candidate = "b" + std::to_string(i);
    if (recent_texts::slot_of(text_hash(candidate.data(), candidate.size())) ==
        recent_texts::slot_of(text_hash(a.data(), a.size())))
      b = candidate;
  }
  struct Step {
    RawToken token;
    bool shrinks;
  };
  const std::vector<Step> steps = {
      {text_token(TK_WORD, a, 1), false},         {text_token(TK_WORD, a, 1), true},
      {text_token(TK_SINGLE_VAR, a, 1), true},      {text_token(TK_NUMBER, a, 1, 3), false},
      {text_token(TK_NUMBER, a, 1, 3), true},     {text_token(TK_WORD, b, 1), false},
      {text_token(TK_NUMBER, a, 1, 3), false},    {text_token(TK_WORD, fits, 1), false},
      {text_token(TK_WORD, fits, 1), true},       {text_token(TK_WORD, too_long, 1), false},
      {text_token(TK_WORD, too_long, 1), false},  {text_token(TK_STRING, with_nul, 1), false},
      {text_token(TK_STRING, with_nul, 1), false},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "step " << i);
    const RawToken& t = steps[i].token;
    char record[tr::kMaxSize];
    char* end = tr::encode(t, 1, record, &recent);
    EXPECT_EQ(tr::size(record), static_cast<size_t>(end - record));
    if (steps[i].shrinks) {
      EXPECT_EQ(end - record, static_cast<ptrdiff_t>(tr::kHeader));
      EXPECT_EQ(tr::entry(record), recent_texts::slot_of(t.hash));
    } else {
      EXPECT_TRUE(tr::flags(record) & tr::kText);
      bool takes_slot = recent_texts::fits(t.length) && std::memchr(t.text, '\0', t.length) == nullptr;
      EXPECT_EQ(tr::entry(record), takes_slot ? recent_texts::slot_of(t.hash) : recent_texts::kNoSlot);
    }
  }
}

}  // namespace
