/*
 * Checks the text helpers on raw UTF-8 bytes: trimming blanks at both ends, ASCII-only case
 * handling, and telling well-formed UTF-8 from malformed. Inputs are spelled as byte escapes, so
 * the results do not depend on the encoding of the source. Table rows are traced by input or name,
 * so a failure shows its row.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace tavrin::base {
namespace {

TEST(TrimUnicodeWhitespace, RemovesAsciiAndWideBlanksAtBothEndsOnly) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: "\xa0"
  // followed directly by 4 would be read as one escape.
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {" 4R ", "4R"},
      {"\t\r\n4R\x0b\x0c", "4R"},
      {"\xc2\xa0"
       "4R"
       "\xe3\x80\x80",
       "4R"},  // no-break space, ideographic space
      {"\xe2\x80\x83"
       "a b"
       "\xe2\x80\xa8",
       "a b"},             // em space, line separator; inner blank kept
      {"\xc2\x85x", "x"},  // next line (U+0085)
      {"\xef\xbb\xbf"
       "id",
       "\xef\xbb\xbf"
       "id"},  // a byte-order mark is not white space
      {"\xe2\x80\x8b"
       "x",
       "\xe2\x80\x8b"
       "x"},  // zero-width space is not White_Space
      {"\xc3\xa9", "\xc3\xa9"},
      {"\xc0\xa0x\xe2\x40\x40", "\xc0\xa0x\xe2\x40\x40"},  // ill-formed look-alikes of blanks stay
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(trim_unicode_whitespace(c.input), c.expected);
  }
}

TEST(AsciiCase, LowersOnlyAsciiLettersAndComparesIgnoringThem) {
  EXPECT_EQ(ascii_lower("PaPeR OUT \xc3\x89"), "paper out \xc3\x89");
  EXPECT_TRUE(equals_ignore_ascii_case("Booth A", "booth a"));
  EXPECT_FALSE(equals_ignore_ascii_case("Booth A", "booth a "));
  // These are capital and small e with acute. They differ only in case, but outside ASCII, so they
  // stay unequal.
  EXPECT_FALSE(equals_ignore_ascii_case("\xc3\x89", "\xc3\xa9"));
}

TEST(IsValidUtf8, RejectsMalformedSequences) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  // Rows holding a NUL byte give their length, since a string built from a plain literal would end
  // at the first NUL.
  const Case cases[] = {
      {"ascii", "id\n", true},
      {"two, three and four bytes", "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", true},
      {"embedded NUL", std::string("a\0b", 3), true},
      {"lone continuation", "\x80", false},
      {"overlong slash", "\xc0\xaf", false},
      {"overlong three-byte", "\xe0\x80\xaf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false},
      {"truncated", "\xe2\x82", false},
      {"UTF-16 little-endian", std::string("\xff\xfei\0d\0", 6), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  }
}

}  // namespace
}  // namespace tavrin::base
