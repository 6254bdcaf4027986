#include "imaging/calibration_page.h"
#include "imaging/bitmap_font.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "imaging/print_image.h"

namespace tavrin::imaging {
namespace {

using model::CutMode;

constexpr Rgb Black{0, 0, 0};
constexpr Rgb Pink{255, 46, 147};
constexpr Rgb Lime{198, 251, 35};
constexpr Rgb Grey{128, 128, 128};
constexpr Rgb Footer{12, 12, 14};

struct Probe {
  std::int64_t x;  // negative: counted from the right edge (-1 is the last column)
  std::uint32_t y;
  Rgb colour;
};

void expect_probes(const Raster& page, const std::vector<Probe>& probes) {
  for (const auto& p : probes) {
    const auto x = static_cast<std::uint32_t>(p.x < 0 ? page.width + p.x : p.x);
    EXPECT_EQ(page.at(x, p.y), p.colour) << "at " << x << "," << p.y;
  }
}

TEST(CalibrationPage, LayoutForBothWidths) {
  for (const auto& [cut, width, pitch, cell] :
       {std::tuple{CutMode::None, 1200U, 162, 71}, {CutMode::TwoStrip, 600U, 77, 33}}) {
    SCOPED_TRACE(width);
    const Raster page = draw_calibration_page("Booth", cut, "2026-01-02 03:04:05");
    ASSERT_EQ(page.width, width);
    ASSERT_EQ(page.height, 1800U);
    expect_probes(page, {
                            // frame
                            {0, 20, Black},
                            {-1, 23, Black},
                            {0, 24, White},
                            {500, 1776, Black},
                            {500, 1779, Black},
                            {500, 1780, White},
                            {21, 1000, Black},
                            {19, 1000, White},
                            {-24, 1000, Black},
                            {-21, 1000, Black},
                            {-20, 1000, White},
                            {-25, 1000, White},
                            // bands over the frame
                            {21, 100, Pink},
                            {-21, 199, Pink},
                            {19, 100, White},
                            {-20, 100, White},
                            {25, 210, Lime},
                            {-21, 219, Lime},
                            {25, 220, White},
                            // cut guide: dashes of 10 from x = 40
                            {39, 900, White},
                            {40, 900, Grey},
                            {49, 901, Grey},
                            {50, 900, White},
                            {60, 901, Grey},
                            {40, 902, White},
                            {-41, 900, White},
                            // footer panel and status dot (radius 12 about 60, 1520)
                            {30, 1480, Footer},
                            {-31, 1679, Footer},
                            {29, 1500, White},
                            {300, 1680, White},
                            {60, 1520, Lime},
                            {72, 1520, Lime},
                            {73, 1520, Footer},
                            {68, 1528, Lime},
                            {69, 1529, Footer},
                        });
    const Rgb swatches[] = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, Black, Pink, Lime, Grey};
    for (int i = 0; i < 7; ++i) {
      SCOPED_TRACE(i);
      const int x = 30 + i * pitch;
      expect_probes(page, {{x, 260, swatches[i]},
                           {x + pitch - 5, 349, swatches[i]},
                           {x + pitch - 4, 300, White},
                           {x, 259, White},
                           {x, 350, White}});
    }
    for (int i = 0; i < 16; ++i) {
      SCOPED_TRACE(i);
      const auto v = static_cast<std::uint8_t>(i * 17);
      expect_probes(page, {{30 + i * cell, 380, {v, v, v}}, {30 + (i + 1) * cell - 1, 439, {v, v, v}}});
    }
    expect_probes(page, {{29, 400, White}, {30 + 16 * cell, 400, White}, {40, 440, White}});
  }
}

TEST(CalibrationPage, TextLinesInTheirColoursAndThePrinterNameInCapitals) {
  const Raster page = draw_calibration_page("ab", CutMode::FourBySix, "2026-01-02 03:04:05");
  expect_probes(page, {
                          // "T" of the title at (50, 110), scale 3: column 0 has only its top pixel
                          {50, 110, White},
                          {52, 112, White},
                          {50, 113, Pink},
                          {56, 128, White},
                          // "PRINTER: " is 9 cells of 12 pixels; "A" starts at 198 with an empty top row
                          {198, 1510, Footer},
                          {198, 1512, White},
                          {199, 1523, White},
                          // "T" of the time line at (90, 1550): its middle column is solid
                          {94, 1550, Lime},
                          {95, 1563, Lime},
                          {90, 1552, Footer},
                          // "C" of the cut-mode line at (90, 1590): empty top row, then its stroke
                          {90, 1590, Footer},
                          {90, 1592, Grey},
                      });
  // Same page whether the name was typed in capitals.
  EXPECT_EQ(page.pixels, draw_calibration_page("AB", CutMode::FourBySix, "2026-01-02 03:04:05").pixels);
}

TEST(CalibrationPage, CutModeLineNamesEachMode) {
  const std::string time = "2026-01-02 03:04:05";
  const Raster none = draw_calibration_page("P", CutMode::None, time);
  Raster expected = draw_calibration_page("P", CutMode::FourBySix, time);
  fill_rect(expected, 90, 1590, 1170, 1604, Footer);  // the footer panel ends at x 1169
  draw_text(expected, "CUT MODE: NONE (DIRECT)", 90, 1590, 2, Grey);
  EXPECT_EQ(none.pixels, expected.pixels);
}

TEST(UpperCaseForFont, CapitalisesWhatTheFontCanDraw) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Booth 1", "BOOTH 1"},
      {"stra\u00DFe", "STRASSE"},
      {"\uFB01ne", "FINE"},
      {"\u0131d", "ID"},
      {"caf\u00E9", "CAF\u00E9"},
      {"\xFF"
       "a",
       "\xFF"
       "A"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(upper_case_for_font(c.in), c.out);
  }
}

TEST(RenderTestPattern, PreparesThePageLikeAPhoto) {
  for (const auto cut : {CutMode::None, CutMode::FourBySix, CutMode::TwoStrip}) {
    SCOPED_TRACE(static_cast<int>(cut));
    const auto jpeg = render_test_pattern("Booth", cut);
    ASSERT_TRUE(jpeg) << jpeg.error();
    const Raster sheet = testing::decoded(*jpeg);
    ASSERT_EQ(sheet.width, 1200U);
    ASSERT_EQ(sheet.height, 1800U);
    // Everything above the time line is fixed; compare it with the page drawn directly.
    const Raster page = draw_calibration_page("Booth", cut, "");
    Raster top = make_raster(page.width, 1540, {});
    paste(top, page, 0, 0);
    EXPECT_GT(testing::psnr(top, sheet, 0, 0), 30.0);
    if (cut == CutMode::TwoStrip) {
      EXPECT_GT(testing::psnr(top, sheet, 600, 0), 30.0);
    }
  }
}

TEST(DrawText, GlyphCellsAdvanceBySixTimesTheScale) {
  // "A" is 7E 11 11 11 7E, column by column, bit 0 at the top.
  const std::uint8_t a_columns[] = {0x7E, 0x11, 0x11, 0x11, 0x7E};
  Raster expected = make_raster(40, 20, White);
  for (std::uint32_t c = 0; c < 5; ++c) {
    for (std::uint32_t r = 0; r < 7; ++r) {
      if ((a_columns[c] >> r) & 1U) fill_rect(expected, 2 + 2 * c, 3 + 2 * r, 4 + 2 * c, 5 + 2 * r, Black);
    }
  }
  for (const std::string text : {"A", "a", "A ", "A\u00E9", "A\xC3"}) {
    SCOPED_TRACE(text);
    Raster page = make_raster(40, 20, White);
    draw_text(page, text, 2, 3, 2, Black);
    EXPECT_EQ(page.pixels, expected.pixels);
  }
  // One cell per character, whatever its UTF-8 length: "-" after "é" starts 2 cells (24 px) in.
  Raster page = make_raster(40, 20, White);
  draw_text(page, "\u00E9\u00E9-", 2, 3, 2, Black);
  EXPECT_EQ(page.at(25, 9), White);
  EXPECT_EQ(page.at(26, 9), Black);
}

TEST(DrawText, ClipsAtTheRightAndBottomEdges) {
  Raster page = make_raster(27, 10, White);
  draw_text(page, "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", 0, 0, 1, Black);
  // The fifth "M" starts at 24 and keeps only its first three columns.
  EXPECT_EQ(page.at(24, 6), Black);
  EXPECT_EQ(page.at(26, 2), Black);
  EXPECT_EQ(page.at(26, 6), White);
  draw_text(page, "M", 0, 0, 4'000'000'000U, Black);
  draw_text(page, "M", 4'000'000'000U, 4'000'000'000U, 3, Black);
  EXPECT_EQ(page.at(20, 9), Black);  // the first column of a giant "M" covers the page
}

}  // namespace
}  // namespace tavrin::imaging
