// The one reading of UTF-8, which the device document (replacing what is
// not UTF-8) and the shipper (refusing it) share: where a text stops being
// UTF-8, and how long the sequence at a byte is.
#include <gtest/gtest.h>

#include <string>

#include "utf8.h"

namespace {

struct Utf8Case {
  const char *why;
  std::string text;
  // Offset of the first byte that is not UTF-8; npos for none.
  size_t first_invalid;
  // The sequence at offset 0.
  size_t length;
  bool well_formed;
};

constexpr size_t kNone = std::string::npos;

const Utf8Case kCases[] = {
    // Well-formed, each length at both ends of its range.
    {"1 byte: U+0000", std::string(1, '\0'), kNone, 1, true},
    {"1 byte: U+007F", "\x7F", kNone, 1, true},
    {"2 bytes: U+0080", "\xC2\x80", kNone, 2, true},
    {"2 bytes: U+07FF", "\xDF\xBF", kNone, 2, true},
    {"3 bytes: U+0800", "\xE0\xA0\x80", kNone, 3, true},
    {"3 bytes: U+D7FF, just below the surrogates", "\xED\x9F\xBF", kNone, 3, true},
    {"3 bytes: U+E000, just above the surrogates", "\xEE\x80\x80", kNone, 3, true},
    {"3 bytes: U+FFFF", "\xEF\xBF\xBF", kNone, 3, true},
    {"4 bytes: U+10000", "\xF0\x90\x80\x80", kNone, 4, true},
    {"4 bytes: U+10FFFF", "\xF4\x8F\xBF\xBF", kNone, 4, true},
    {"mixed text", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB6", kNone, 1, true},
    // Overlong forms.
    {"overlong 2 bytes: C0", "\xC0\x80", 0, 1, false},
    {"overlong 2 bytes: C1", "\xC1\xBF", 0, 1, false},
    {"overlong 3 bytes: E0 80", "\xE0\x80\x80", 0, 1, false},
    {"overlong 3 bytes: E0 9F", "\xE0\x9F\xBF", 0, 1, false},
    {"overlong 4 bytes: F0 80", "\xF0\x80\x80\x80", 0, 1, false},
    {"overlong 4 bytes: F0 8F", "\xF0\x8F\xBF\xBF", 0, 1, false},
    // Surrogates.
    {"surrogate U+D800", "\xED\xA0\x80", 0, 1, false},
    {"surrogate U+DFFF", "\xED\xBF\xBF", 0, 1, false},
    // Above U+10FFFF.
    {"U+110000", "\xF4\x90\x80\x80", 0, 1, false},
    {"lead F5", "\xF5\x80\x80\x80", 0, 1, false},
    {"lead FF", "\xFF", 0, 1, false},
    // Cut short: the bytes well-formed so far make the sequence.
    {"2 bytes cut at the end", "\xC3", 0, 1, false},
    {"3 bytes cut at the end after 2", "\xE2\x82", 0, 2, false},
    {"4 bytes cut at the end after 3", "\xF0\x9F\x93", 0, 3, false},
    {"3 bytes broken by ASCII", "\xE2\x82" "A", 0, 2, false},
    {"4 bytes broken by a lead byte", "\xF0\x9F\xC3\xA9", 0, 2, false},
    // Stray continuation bytes.
    {"lone continuation 80", "\x80", 0, 1, false},
    {"lone continuation BF", "\xBF", 0, 1, false},
    {"continuation after a whole sequence", "\xC3\xA9\xA9", 2, 2, true},
    {"fault found after text", "abc\xE2\x82\xAC" "d\xFF", 7, 1, true},
};

TEST(Utf8, FirstInvalidByte) {
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    const auto at = utf8::first_invalid_byte(c.text);
    EXPECT_EQ(at.value_or(kNone), c.first_invalid);
  }
}

TEST(Utf8, SequenceAtTheStart) {
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    const utf8::Sequence sequence = utf8::sequence_at(c.text, 0);
    EXPECT_EQ(sequence.length, c.length);
    EXPECT_EQ(sequence.well_formed, c.well_formed);
  }
}

TEST(Utf8, SequenceReadInsideTheText) {
  // The sequence at an offset ends where the text ends, not further.
  const std::string text = "ab\xE2\x82\xAC\xE2\x82";
  EXPECT_EQ(utf8::sequence_at(text, 2).length, 3u);
  EXPECT_TRUE(utf8::sequence_at(text, 2).well_formed);
  EXPECT_EQ(utf8::sequence_at(text, 5).length, 2u);
  EXPECT_FALSE(utf8::sequence_at(text, 5).well_formed);
}

}  // namespace
