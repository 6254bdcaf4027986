/*
 * Pins down the paper size tables and the functions that read them. One group fixes the numeric
 * codes, display texts, pixel sizes and media names that belong to a PaperSize; the other goes the
 * opposite way, from typed text or from image dimensions to a PaperSize. The two directions report
 * failure differently: parse_paper_size answers Auto for text it does not know, while
 * paper_size_from_dimensions answers Undetermined and must never give Auto. The tests are tables
 * of literal values, so a change to a code, alias, text or tolerance has to be repeated here.
 */
#include "model/paper_size.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tavrin::model {
namespace {

// Widens the one-byte code to int so that it compares with plain numbers and prints as a number in
// traces, even for values such as 200 that have no enumerator.
int code_of(PaperSize size) { return static_cast<int>(size); }

// The numbers are written out by hand, so reordering the enumerators or inserting one before the
// end fails here instead of silently shifting the codes.
TEST(PaperSizeCodes, AreFixedAndFitOneByte) {
  // Checked at compile time: a wider underlying type stops the build of this test.
  static_assert(sizeof(PaperSize) == 1);
  EXPECT_EQ(code_of(PaperSize::Auto), 0);
  EXPECT_EQ(code_of(PaperSize::Strip2x6), 1);
  EXPECT_EQ(code_of(PaperSize::Strip2x8), 2);
  EXPECT_EQ(code_of(PaperSize::Print4x6), 3);
  EXPECT_EQ(code_of(PaperSize::Print3R), 4);
  EXPECT_EQ(code_of(PaperSize::Print5x7), 5);
  EXPECT_EQ(code_of(PaperSize::Print6x8), 6);
  EXPECT_EQ(code_of(PaperSize::Print8x10), 7);
  EXPECT_EQ(code_of(PaperSize::A4), 8);
  EXPECT_EQ(code_of(PaperSize::Square), 9);
  EXPECT_EQ(code_of(PaperSize::PolaroidMini), 10);
  EXPECT_EQ(code_of(PaperSize::PolaroidSquare), 11);
  EXPECT_EQ(code_of(PaperSize::PolaroidClassic), 12);
  EXPECT_EQ(code_of(PaperSize::Ratio16x9), 13);
  EXPECT_EQ(code_of(PaperSize::Undetermined), 14);
}

TEST(PaperSizeTexts, CanonicalTextsLabelsAndLongLabels) {
  // The three texts are independent of each other. Auto has a label but neither a canonical nor a
  // long text, and Undetermined has none of them.
  struct Case {
    PaperSize size;
    std::string_view canonical;
    std::string_view label;
    std::string_view long_label;
  };
  // Ratio16x9 has the canonical text 16:9 although its labels say 9:16; both spellings are aliases
  // for the same code.
  const Case cases[] = {
      {PaperSize::Auto, "", "Auto (Accept All Sizes)", ""},
      {PaperSize::Strip2x6, "2x6", "2x6 Single Strip", "2x6 (Single Strip)"},
      {PaperSize::Strip2x8, "2x8", "2x8 Tall Strip", "2x8 (Tall Strip)"},
      {PaperSize::Print4x6, "4x6", "4R (4x6)", "4R (4x6 / Double Strip)"},
      {PaperSize::Print3R, "3r", "3R (3.5x5)", "3R (3.5x5)"},
      {PaperSize::Print5x7, "5x7", "5R (5x7)", "5R (5x7)"},
      {PaperSize::Print6x8, "6x8", "6R (6x8)", "6R (6x8)"},
      {PaperSize::Print8x10, "8x10", "8R (8x10)", "8R (8x10)"},
      {PaperSize::A4, "a4", "A4", "A4 (ISO Paper)"},
      {PaperSize::Square, "square", "Square 1:1", "Square (1:1)"},
      {PaperSize::PolaroidMini, "polaroid-mini", "Instax Mini", "Instax (Mini)"},
      {PaperSize::PolaroidSquare, "polaroid-square", "Instax Square", "Instax (Square)"},
      {PaperSize::PolaroidClassic, "polaroid-classic", "Polaroid Classic", "Polaroid (Classic)"},
      {PaperSize::Ratio16x9, "16:9", "Story / Screen 9:16", "Story / Screen (9:16)"},
      {PaperSize::Undetermined, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(code_of(c.size));
    EXPECT_EQ(canonical_text(c.size), c.canonical);
    EXPECT_EQ(label(c.size), c.label);
    EXPECT_EQ(long_label(c.size), c.long_label);
    // Auto and Undetermined both have an empty canonical text, and empty text parses to Auto. The
    // round trip therefore cannot hold for Undetermined and is checked just for sizes with a text
    // of their own.
    if (!c.canonical.empty()) {
      EXPECT_EQ(parse_paper_size(c.canonical), c.size);
    }
  }
  EXPECT_EQ(label(static_cast<PaperSize>(200)), "");  // out-of-range codes have no text
}

// Sizes given in inches are multiplied by 300, so 3.5 x 5 becomes 1050 x 1500. A4 is rounded from
// millimetres: 210 / 25.4 * 300 is 2480.3 and 297 / 25.4 * 300 is 3507.9.
TEST(PaperPixelsAt300Dpi, ShortSideFirstAndNoneForCodesWithoutPaper) {
  struct Case {
    PaperSize size = PaperSize::Auto;
    // The short side comes first in the pair. In the rows, the outer braces make the optional and
    // the inner ones the pair.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> pixels;
  };
  const Case cases[] = {
      {PaperSize::Auto, std::nullopt},
      {PaperSize::Strip2x6, {{600, 1800}}},
      {PaperSize::Strip2x8, {{600, 2400}}},
      {PaperSize::Print4x6, {{1200, 1800}}},
      {PaperSize::Print3R, {{1050, 1500}}},
      {PaperSize::Print5x7, {{1500, 2100}}},
      {PaperSize::Print6x8, {{1800, 2400}}},
      {PaperSize::Print8x10, {{2400, 3000}}},
      {PaperSize::A4, {{2480, 3508}}},
      {PaperSize::Square, {{1200, 1200}}},
      {PaperSize::PolaroidMini, {{638, 1016}}},
      {PaperSize::PolaroidSquare, {{850, 1016}}},
      {PaperSize::PolaroidClassic, {{1040, 1275}}},
      {PaperSize::Ratio16x9, {{1080, 1920}}},
      {PaperSize::Undetermined, std::nullopt},
      {static_cast<PaperSize>(200), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(code_of(c.size));
    const auto pixels = pixels_at_300_dpi(c.size);
    // Must be an ASSERT: once both sides agree on having a value, the single test of pixels below
    // protects both dereferences.
    ASSERT_EQ(pixels.has_value(), c.pixels.has_value());
    if (!pixels) continue;
    EXPECT_EQ(pixels->short_side, c.pixels->first);
    EXPECT_EQ(pixels->long_side, c.pixels->second);
  }
}

// The texts are already in normalised form, lower case with hyphens, so this test exercises the
// lookup itself; the next one covers the normalising.
TEST(ParsePaperSize, EveryAliasOfTheTableSelectsItsCode) {
  struct Case {
    std::string_view text;
    PaperSize expected;
  };
  // The table is not regular, so aliases cannot be derived from a pattern. 4r(landscape) is
  // present but 4r(portrait) is not, while 3r has it the other way round. 4x6, 5x7, 6x8 and 8x10
  // also have their reversed forms.
  const Case cases[] = {
      {"auto", PaperSize::Auto},
      {"all", PaperSize::Auto},
      {"any", PaperSize::Auto},
      {"accept-all", PaperSize::Auto},
      {"accept-all-sizes", PaperSize::Auto},
      {"2x6", PaperSize::Strip2x6},
      {"strip-2x6", PaperSize::Strip2x6},
      {"2x6-strip", PaperSize::Strip2x6},
      {"single-strip", PaperSize::Strip2x6},
      {"2x6(single-strip)", PaperSize::Strip2x6},
      {"2x8", PaperSize::Strip2x8},
      {"strip-2x8", PaperSize::Strip2x8},
      {"2x8-strip", PaperSize::Strip2x8},
      {"tall-strip", PaperSize::Strip2x8},
      {"2x8(tall-strip)", PaperSize::Strip2x8},
      {"4r", PaperSize::Print4x6},
      {"4x6", PaperSize::Print4x6},
      {"6x4", PaperSize::Print4x6},
      {"4r-portrait", PaperSize::Print4x6},
      {"4r-landscape", PaperSize::Print4x6},
      {"double-strip", PaperSize::Print4x6},
      {"4r(landscape)", PaperSize::Print4x6},
      {"4r-double-strip", PaperSize::Print4x6},
      {"4r(double-strip)", PaperSize::Print4x6},
      {"3r", PaperSize::Print3R},
      {"3.5x5", PaperSize::Print3R},
      {"3r-portrait", PaperSize::Print3R},
      {"3r-landscape", PaperSize::Print3R},
      {"3r(portrait)", PaperSize::Print3R},
      {"5r", PaperSize::Print5x7},
      {"5x7", PaperSize::Print5x7},
      {"7x5", PaperSize::Print5x7},
      {"5r-portrait", PaperSize::Print5x7},
      {"5r-landscape", PaperSize::Print5x7},
      {"5r(portrait)", PaperSize::Print5x7},
      {"6r", PaperSize::Print6x8},
      {"6x8", PaperSize::Print6x8},
      {"8x6", PaperSize::Print6x8},
      {"6r-portrait", PaperSize::Print6x8},
      {"6r-landscape", PaperSize::Print6x8},
      {"6r(portrait)", PaperSize::Print6x8},
      {"8r", PaperSize::Print8x10},
      {"8x10", PaperSize::Print8x10},
      {"10x8", PaperSize::Print8x10},
      {"8r-portrait", PaperSize::Print8x10},
      {"8r-landscape", PaperSize::Print8x10},
      {"8r(portrait)", PaperSize::Print8x10},
      {"a4", PaperSize::A4},
      {"a4-iso", PaperSize::A4},
      {"iso-a4", PaperSize::A4},
      {"a4-portrait", PaperSize::A4},
      {"a4-landscape", PaperSize::A4},
      {"a4(iso-paper)", PaperSize::A4},
      {"a4(landscape-paper)", PaperSize::A4},
      {"1:1", PaperSize::Square},
      {"1-1", PaperSize::Square},
      {"4x4", PaperSize::Square},
      {"square", PaperSize::Square},
      {"square-1-1", PaperSize::Square},
      {"square(1:1)", PaperSize::Square},
      {"instax-mini", PaperSize::PolaroidMini},
      {"instax(mini)", PaperSize::PolaroidMini},
      {"polaroid-mini", PaperSize::PolaroidMini},
      {"instax-square", PaperSize::PolaroidSquare},
      {"instax(square)", PaperSize::PolaroidSquare},
      {"polaroid-square", PaperSize::PolaroidSquare},
      {"polaroid", PaperSize::PolaroidClassic},
      {"polaroid-600", PaperSize::PolaroidClassic},
      {"polaroid-classic", PaperSize::PolaroidClassic},
      {"polaroid(classic)", PaperSize::PolaroidClassic},
      {"16:9", PaperSize::Ratio16x9},
      {"9:16", PaperSize::Ratio16x9},
      {"story-9-16", PaperSize::Ratio16x9},
      {"screen-16-9", PaperSize::Ratio16x9},
      {"story(9:16)", PaperSize::Ratio16x9},
      {"screen(16:9)", PaperSize::Ratio16x9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(parse_paper_size(c.text), c.expected);
  }
}

// The rows show the order of work: trim white space at both ends, lower-case ASCII letters, turn
// each inner blank or underscore into a hyphen, then look for a whole match. A4_Landscape becomes
// a4-landscape and is found; 2x6__strip becomes 2x6--strip and is not.
TEST(ParsePaperSize, NormalisesWhiteSpaceCaseUnderscoresAndBlanks) {
  struct Case {
    std::string_view text;
    PaperSize expected;
  };
  // In most of these rows Auto means that nothing matched. The no-break space row is split into
  // three literals because a hex escape takes in following hex digits, so the 4 would otherwise
  // join the escape before it. The em space row needs trimming to continue through a mix of
  // Unicode and plain blanks. The row with a zero byte passes its length explicitly, since a view
  // made from the bare literal would end at that byte and match 4r.
  const Case cases[] = {
      {" 4R ", PaperSize::Print4x6},
      {"4R", PaperSize::Print4x6},
      {"6X4", PaperSize::Print4x6},
      {"3.5x5", PaperSize::Print3R},
      {"9:16", PaperSize::Ratio16x9},
      {"Polaroid", PaperSize::PolaroidClassic},
      {"A4_Landscape", PaperSize::A4},
      {"Instax Square", PaperSize::PolaroidSquare},
      {"Single Strip", PaperSize::Strip2x6},
      {"4R(Landscape)", PaperSize::Print4x6},
      {"2x6_strip", PaperSize::Strip2x6},
      {"STORY_9_16", PaperSize::Ratio16x9},
      {"Square 1 1", PaperSize::Square},
      {"\t\r\n4R\x0b\x0c", PaperSize::Print4x6},
      {"\xc2\xa0"
       "4R"
       "\xe3\x80\x80",
       PaperSize::Print4x6},  // no-break space and ideographic space are trimmed
      {"\xe2\x80\x83 Single Strip \xe2\x80\xa8", PaperSize::Strip2x6},
      {"Polaroid-600", PaperSize::PolaroidClassic},
      // The blank before the parenthesis becomes a hyphen: "4r-(landscape)" is not in the table.
      {"4R (Landscape)", PaperSize::Auto},
      // Runs are replaced one for one, never merged.
      {"2x6__strip", PaperSize::Auto},
      {"2x6  strip", PaperSize::Auto},
      {"2x6 _strip", PaperSize::Auto},
      // Inner white space other than U+0020 stays as it is.
      {"2x6\tstrip", PaperSize::Auto},
      {"Single\xc2\xa0Strip", PaperSize::Auto},
      // Only ASCII letters are lower-cased: a fullwidth R is not an r.
      {"4\xef\xbc\xb2", PaperSize::Auto},
      {"", PaperSize::Auto},
      {"   ", PaperSize::Auto},
      {"auto", PaperSize::Auto},
      {"Auto", PaperSize::Auto},
      {"ANY", PaperSize::Auto},
      {"letter", PaperSize::Auto},
      {"Accept All Sizes", PaperSize::Auto},
      {"Undetermined", PaperSize::Auto},
      // Look-alikes that the table does not hold.
      {"4r(portrait)", PaperSize::Auto},
      {"3r(landscape)", PaperSize::Auto},
      {"a4(portrait)", PaperSize::Auto},
      {"3x5", PaperSize::Auto},
      {"4R (4x6)", PaperSize::Auto},
      {"2x6 Single Strip", PaperSize::Auto},
      // Only whole texts match: no prefixes, suffixes or substrings.
      {"4r-", PaperSize::Auto},
      {"x4r", PaperSize::Auto},
      {"4r4r", PaperSize::Auto},
      {"polaroid-mini-2", PaperSize::Auto},
      {std::string_view("4r\0", 3), PaperSize::Auto},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(parse_paper_size(c.text), c.expected);
  }
}

// The rows describe two stages: a known pixel size is matched directly, and otherwise short side /
// long side goes to the nearest reference ratio, provided it is less than 0.08 away. Anything
// else, including a zero side, is Undetermined.
TEST(PaperSizeFromDimensions, ExactSizesRatiosAndBounds) {
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
    PaperSize expected;
    // Printed in the trace together with both sides, so a failure tells which rule the row stands
    // for.
    std::string_view why;
  };
  // With sides this large, adding or multiplying them in 32 bits would wrap around; the rows using
  // it expect ordinary ratios all the same.
  constexpr auto Max = std::numeric_limits<std::uint32_t>::max();
  // Several rows sit on the edge of the tolerance and depend on double rounding. 62/150 is 1/3 +
  // 0.08 on paper but lands just outside, while 17/100 is 0.25 - 0.08 and lands just inside, so
  // computing the distance in another type or order can flip them. Ties depend on the order of the
  // references: in 255ths, 0.8 is 204 and 1040/1275 is 208, so 206 lies exactly between them and
  // goes to Print8x10, the earlier one.
  const Case cases[] = {
      {1800, 1200, PaperSize::Print4x6, "exact, landscape"},
      {1200, 1800, PaperSize::Print4x6, "exact, portrait"},
      {600, 1800, PaperSize::Strip2x6, "exact"},
      {600, 2400, PaperSize::Strip2x8, "exact"},
      {1050, 1500, PaperSize::Print3R, "exact"},
      {1500, 2100, PaperSize::Print5x7, "exact"},
      {2400, 1800, PaperSize::Print6x8, "exact"},
      {2400, 3000, PaperSize::Print8x10, "exact"},
      {3508, 2480, PaperSize::A4, "exact"},
      {1200, 1200, PaperSize::Square, "exact"},
      {1080, 1080, PaperSize::Square, "exact, second square size"},
      {638, 1016, PaperSize::PolaroidMini, "exact"},
      {850, 1016, PaperSize::PolaroidSquare, "exact"},
      {1275, 1040, PaperSize::PolaroidClassic, "exact"},
      {1920, 1080, PaperSize::Ratio16x9, "exact"},
      {0, 500, PaperSize::Undetermined, "zero width"},
      {500, 0, PaperSize::Undetermined, "zero height"},
      {0, 0, PaperSize::Undetermined, "both zero"},
      {4000, 6000, PaperSize::Print4x6, "ratio 2/3"},
      {3024, 4032, PaperSize::Print6x8, "ratio 0.75"},
      {2000, 2830, PaperSize::A4, "0.7067 is nearer to A4's 0.70696 than to 0.7"},
      {1200, 1700, PaperSize::A4, "0.70588 is nearer to A4 than to 3R"},
      {2000, 2400, PaperSize::PolaroidSquare, "0.8333 is nearest to 850/1016"},
      {1000, 2200, PaperSize::Undetermined, "0.4545 lies in the gap above 1/3 + 0.08"},
      {500, 3000, PaperSize::Undetermined, "0.1667 is 0.0833 from 0.25"},
      {918, 1000, PaperSize::Undetermined, "0.918 lies in the gap below 0.92"},
      {916, 1000, PaperSize::PolaroidSquare, "0.916 is within 0.08 of 850/1016"},
      {921, 1000, PaperSize::Square, "0.921 is within 0.08 of 1.0"},
      {92, 100, PaperSize::Square, "0.92: 1 - 0.92 is just below 0.08 in doubles"},
      {17, 100, PaperSize::Strip2x8, "0.17: 0.25 - 0.17 is just below 0.08 in doubles"},
      {62, 150, PaperSize::Undetermined, "0.41333: the distance to 1/3 is just above 0.08 in doubles"},
      {193, 400, PaperSize::Undetermined, "0.4825: the distance to 0.5625 is just above 0.08 in doubles"},
      {31, 40, PaperSize::Print6x8, "0.775 is as far from 0.75 as from 0.8: the earlier reference wins"},
      {206, 255, PaperSize::Print8x10, "as far from 0.8 as from 1040/1275: the earlier reference wins"},
      {1, 10, PaperSize::Undetermined, "0.1 is below every reference"},
      {1, Max, PaperSize::Undetermined, "extreme ratio"},
      {Max, Max, PaperSize::Square, "largest square"},
      {Max - 1, Max, PaperSize::Square, "nearly square at the largest size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ": " << c.why);
    EXPECT_EQ(paper_size_from_dimensions(c.width, c.height), c.expected);
    // Repeats the row with the sides swapped, so the table needs just one orientation of each
    // size.
    EXPECT_EQ(paper_size_from_dimensions(c.height, c.width), c.expected);
  }
}

TEST(PaperSizeFromDimensions, IsSymmetricAndNeverAuto) {
  // Steps of 3 and 7 give 101 by 43 pairs, 4343 in all. Starting at 0 brings in the zero sides as
  // well.
  for (std::uint32_t a = 0; a <= 300; a += 3) {
    for (std::uint32_t b = 0; b <= 300; b += 7) {
      const auto size = paper_size_from_dimensions(a, b);
      // ASSERT ends the test at the first bad pair; otherwise one wrong rule could print thousands
      // of failures.
      ASSERT_EQ(size, paper_size_from_dimensions(b, a)) << a << " x " << b;
      ASSERT_NE(size, PaperSize::Auto) << a << " x " << b;
    }
  }
}

// A size without a standard name must give an empty optional and not a near match: Strip2x6 and
// Square have none, although both have pixel sizes.
TEST(StandardMediaName, NamesTheSizesWithAStandardMediaAndNoOthers) {
  // The last part of a name repeats the dimensions with their unit, so 3R is 3.5x5in and A4 is
  // 210x297mm.
  const std::vector<std::pair<PaperSize, std::optional<std::string_view>>> cases{
      {PaperSize::Print4x6, "na_index-4x6_4x6in"}, {PaperSize::Print3R, "oe_photo-l_3.5x5in"},
      {PaperSize::Print5x7, "na_5x7_5x7in"},       {PaperSize::Print8x10, "na_govt-letter_8x10in"},
      {PaperSize::A4, "iso_a4_210x297mm"},         {PaperSize::Auto, std::nullopt},
      {PaperSize::Undetermined, std::nullopt},     {PaperSize::Strip2x6, std::nullopt},
      {PaperSize::Print6x8, std::nullopt},         {PaperSize::Square, std::nullopt},
      {PaperSize::PolaroidMini, std::nullopt},     {PaperSize::Ratio16x9, std::nullopt},
  };
  for (const auto& [size, name] : cases) {
    // The label of Undetermined is empty, so a failure in that row shows an empty trace.
    SCOPED_TRACE(label(size));
    EXPECT_EQ(standard_media_name(size), name);
  }
}

}  // namespace
}  // namespace tavrin::model
