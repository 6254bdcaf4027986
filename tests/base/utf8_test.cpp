/*
 * Checks decode_utf8, which reads one sequence at a given offset and returns an optional code
 * point with a length. Well-formed input gives both; ill-formed input gives no code point, and the
 * length then says how many bytes belong to the broken piece. That length is at least 1 in every
 * row.
 */
#include "base/utf8.h"

#include <cstddef>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tavrin::base {
namespace {

TEST(DecodeUtf8, WellFormedSequencesGiveTheirCodePointAndLength) {
  struct Case {
    const char* name;
    std::string bytes;
    char32_t code_point;
    std::size_t length;
  };
  // The rows sit on the edges where the length changes, such as 0x7FF with two bytes and 0x800
  // with three, and on both sides of the surrogate range.
  const Case cases[] = {
      {"NUL", std::string(1, '\0'), 0x00, 1},
      {"last ASCII", "\x7F", 0x7F, 1},
      {"first two-byte", "\xC2\x80", 0x80, 2},
      {"last two-byte", "\xDF\xBF", 0x7FF, 2},
      {"first three-byte", "\xE0\xA0\x80", 0x800, 3},
      {"last before the surrogates", "\xED\x9F\xBF", 0xD7FF, 3},
      {"first after the surrogates", "\xEE\x80\x80", 0xE000, 3},
      {"last three-byte", "\xEF\xBF\xBF", 0xFFFF, 3},
      {"first four-byte", "\xF0\x90\x80\x80", 0x10000, 4},
      {"emoji", "\xF0\x9F\x98\x80", 0x1F600, 4},
      {"last code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"only the first sequence", "\xC3\xA9z", 0xE9, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sequence = decode_utf8(c.bytes, 0);
    // Comparing optionals keeps the NUL row honest: code point 0 must be present, not missing.
    EXPECT_EQ(sequence.code_point, std::optional<char32_t>(c.code_point));
    EXPECT_EQ(sequence.length, c.length);
  }
}

TEST(DecodeUtf8, IllFormedSequencesGiveTheLengthOfTheirMaximalSubpart) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t length;
  };
  // The length covers the bytes that could still have begun a valid sequence. In F0 9F 98 C3 A9
  // the first three fit and C3 does not, giving 3. In E0 80 AF the second byte is already
  // impossible after E0, giving 1.
  const Case cases[] = {
      {"lone continuation", "\x80", 1},
      {"overlong lead C0", "\xC0\xAF", 1},
      {"overlong lead C1", "\xC1\xBF", 1},
      {"lead beyond U+10FFFF", "\xF5\x80\x80\x80", 1},
      {"never a lead", "\xFF", 1},
      {"overlong three-byte", "\xE0\x80\xAF", 1},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", 1},
      {"surrogate", "\xED\xA0\x80", 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 1},
      {"two-byte cut short by ASCII", "\xC3z", 1},
      {"three-byte cut short by ASCII", "\xE2\x82z", 2},
      {"four-byte cut short by a lead", "\xF0\x9F\x98\xC3\xA9", 3},
      {"truncated at the end", "\xE2\x82", 2},
      {"truncated four-byte at the end", "\xF0\x9F\x98", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sequence = decode_utf8(c.bytes, 0);
    EXPECT_EQ(sequence.code_point, std::nullopt);
    EXPECT_EQ(sequence.length, c.length);
  }
}

TEST(DecodeUtf8, StartsAtTheGivenOffsetAndReadsNoFurtherThanTheText) {
  const std::string text = "a\xE2\x82\xAC";
  const auto euro = decode_utf8(text, 1);
  EXPECT_EQ(euro.code_point, std::optional<char32_t>(0x20AC));
  EXPECT_EQ(euro.length, 3U);

  // The view ends after two of the euro sign's three bytes, though the third still follows in
  // memory, so reading past the view would wrongly find a whole character. The length 2 counts
  // from the offset, not from the start of the text.
  const auto cut = decode_utf8(std::string_view(text).substr(0, 3), 1);
  EXPECT_EQ(cut.code_point, std::nullopt);
  EXPECT_EQ(cut.length, 2U);
}

}  // namespace
}  // namespace tavrin::base
