/*
 * Checks how a requested scale and shift become pixels on a page. The request is first cleaned up
 * by effective_scale and offset_pixels, then place turns it into a rectangle that may reach
 * outside the page. PlacedPicture serves the page row by row from such a rectangle, while
 * apply_scale_offset draws the page whole. Gradients are used where a wrong position must show,
 * and plain colours where an exact match is expected.
 */
#include "imaging/placement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "imaging/print_image.h"

namespace tavrin::imaging {
namespace {

constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(Scale, IsClampedAndIgnoredNearOneOrWhenNotFinite) {
  struct Case {
    std::optional<float> given;
    std::optional<float> applied;
  };
  // The limits are 0.2 and 3.0, so 7.0 gives 3.0 and -2.0 gives 0.2. Infinity is dropped instead
  // of being clamped to 3.0, which means the finite test has to come before the clamp.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {1.0F, std::nullopt},
      {1.0005F, std::nullopt},
      {0.9995F, std::nullopt},
      {1.002F, 1.002F},
      {0.5F, 0.5F},
      {0.1F, 0.2F},
      {7.0F, 3.0F},
      {-2.0F, 0.2F},
      {NaN, std::nullopt},
      {Inf, std::nullopt},
      {-Inf, std::nullopt},
  };
  for (const auto& c : cases) {
    // -99 only labels an absent value in the failure message.
    SCOPED_TRACE(c.given ? *c.given : -99.0F);
    EXPECT_EQ(effective_scale(c.given), c.applied);
  }
}

TEST(Offset, RoundsHalfAwayFromZeroAndTreatsNonFiniteAsAbsent) {
  struct Case {
    std::optional<float> given;
    std::int64_t pixels = 0;
  };
  // Halves move away from zero on both sides, so 2.5 gives 3 and -2.5 gives -3. Rounding to even
  // would give 2 and -2.
  const Case cases[] = {
      {std::nullopt, 0}, {0.4F, 0}, {-0.4F, 0}, {2.5F, 3}, {-2.5F, -3}, {10.0F, 10}, {NaN, 0}, {Inf, 0}, {-Inf, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given ? *c.given : -99.0F);
    EXPECT_EQ(offset_pixels(c.given), c.pixels);
  }
  // 3e38 is finite but does not fit in 64 bits, and converting it directly would be undefined. The
  // result must stay huge and keep its sign, so that the picture ends up off the page.
  EXPECT_GT(offset_pixels(3e38F), std::int64_t{1} << 40);
  EXPECT_LT(offset_pixels(-3e38F), -(std::int64_t{1} << 40));
}

TEST(Place, CentresTheScaledPictureThenShiftsIt) {
  struct Case {
    PixelSize size;
    ScaleOffset adjust;
    Placement expected;
  };
  // Expected values are width, height, x, y and the resized flag. In the third row, y is (1800 -
  // 900) / 2 = 450, plus -2.5 rounded to -3, which gives 447. The flag follows the size alone: the
  // last row moves the picture without resizing it.
  const Case cases[] = {
      {{1200, 1800}, {0.5F, {}, {}}, {600, 900, 300, 450, true}},
      {{1200, 1800}, {2.0F, {}, {}}, {2400, 3600, -600, -900, true}},
      {{1200, 1800}, {0.5F, 10.0F, -2.5F}, {600, 900, 310, 447, true}},
      {{1001, 100}, {0.5F, {}, {}}, {501, 50, 250, 25, true}},  // 500.5 rounds up
      {{100, 100}, {1.01F, {}, {}}, {101, 101, 0, 0, true}},    // -1 / 2 truncates to 0
      {{100, 100}, {1.004F, {}, {}}, {100, 100, 0, 0, false}},  // rounds back to the same size
      {{1, 1}, {0.2F, {}, {}}, {1, 1, 0, 0, false}},            // never below one pixel
      {{1200, 1800}, {{}, 2.5F, -0.4F}, {1200, 1800, 3, 0, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size.width << "x" << c.size.height << " scale "
                                      << c.adjust.scale.value_or(-1.0F));
    const Placement p = place(c.size, c.adjust);
    EXPECT_EQ(p.width, c.expected.width);
    EXPECT_EQ(p.height, c.expected.height);
    EXPECT_EQ(p.x, c.expected.x);
    EXPECT_EQ(p.y, c.expected.y);
    EXPECT_EQ(p.resized, c.expected.resized);
  }
}

TEST(PlacedPicture, TellsWhichPictureRowsABandOfThePageShows) {
  const Raster picture = testing::gradient(40, 60);
  struct Case {
    // Input is a first page row and a row count; the answer is a half-open range of picture rows.
    // Page rows 45 to 54 would be picture rows 55 to 64, cut at the picture's end to {55, 60}. A
    // band that shows none gives {0, 0}.
    std::uint32_t first, count;
    std::pair<std::uint32_t, std::uint32_t> expected;
  };
  // Two copies, 10 rows up: page rows 0 .. 49 show picture rows 10 .. 59.
  const PlacedPicture page({100, 100}, picture, {40, 60, 30, -10, false}, {30, 70});
  for (const auto& c : {Case{0, 20, {10, 30}}, Case{45, 10, {55, 60}}, Case{50, 50, {0, 0}}, Case{0, 100, {10, 60}}}) {
    SCOPED_TRACE(::testing::Message() << c.first << "+" << c.count);
    EXPECT_EQ(page.picture_rows(c.first, c.count), c.expected);
  }
  std::vector<std::uint8_t> scratch(300);
  // Page row 5 is picture row 15, because the picture starts 10 rows above the page. The first
  // copy fills bytes 90 to 209, and the second starts at 210 and loses its last 10 pixels at the
  // page's right edge.
  const std::uint8_t* row = page.row(5, scratch.data());
  EXPECT_EQ(row, scratch.data());
  EXPECT_TRUE(std::equal(row + 90, row + 210, picture.row(15)));
  EXPECT_TRUE(std::equal(row + 210, row + 300, picture.row(15)));  // the later copy over the earlier
  EXPECT_TRUE(std::all_of(row, row + 90, [](std::uint8_t v) { return v == 255; }));
}

TEST(PlacedPicture, APageThatIsItsPictureGivesThePicturesOwnRows) {
  const Raster picture = testing::gradient(40, 60);
  const PlacedPicture page({40, 60}, picture, {40, 60, 0, 0, false}, {0});
  std::vector<std::uint8_t> scratch(120);
  // Equal pointers prove that nothing was copied into the scratch row. The rows therefore stay
  // valid only as long as the picture does.
  for (const std::uint32_t y : {0U, 31U, 59U}) EXPECT_EQ(page.row(y, scratch.data()), picture.row(y));
}

class ApplyScaleOffset : public ::testing::Test {
 protected:
  // R climbs by about 2 per column and G by more than 1 per row, so a shift by a single pixel
  // changes the colours.
  const Raster picture_ = testing::gradient(120, 180);
};

TEST_F(ApplyScaleOffset, WithoutEffectiveChangeReturnsTheRasterUnchanged) {
  // The second entry is a scale too near 1 with offsets that round to 0; the others are absent or
  // not finite.
  const ScaleOffset no_change[] = {{}, {1.0005F, 0.4F, -0.4F}, {NaN, NaN, Inf}, {Inf, {}, {}}};
  for (const auto& adjust : no_change) {
    Raster copy = picture_;
    const std::uint8_t* storage = copy.pixels.data();
    const Raster out = apply_scale_offset(std::move(copy), adjust);
    EXPECT_EQ(out.pixels.data(), storage);  // moved through, not redrawn
    EXPECT_EQ(out.pixels, picture_.pixels);
  }
}

TEST_F(ApplyScaleOffset, ShiftsOnWhiteAndCutsOffWhatLeavesTheCanvas) {
  const Raster out = apply_scale_offset(picture_, {{}, 2.5F, -3.0F});
  ASSERT_EQ(out.width, 120U);
  ASSERT_EQ(out.height, 180U);
  // The offsets round to 3 right and 3 up, so page pixel (x, y) shows picture pixel (x - 3, y +
  // 3).
  EXPECT_EQ(out.at(3, 0), picture_.at(0, 3));
  EXPECT_EQ(out.at(119, 176), picture_.at(116, 179));
  EXPECT_EQ(out.at(2, 50), White);    // uncovered on the left
  EXPECT_EQ(out.at(60, 177), White);  // uncovered at the bottom
}

TEST_F(ApplyScaleOffset, HalfScaleLeavesAWhiteMarginAroundTheCentredPicture) {
  const Raster red = make_raster(120, 180, {200, 10, 10});
  const Raster out = apply_scale_offset(red, {0.5F, {}, {}});
  for (std::uint32_t y = 0; y < 180; ++y) {
    for (std::uint32_t x = 0; x < 120; ++x) {
      // Half of 120x180 is 60x90, placed at (30, 45). The exact match up to the edge needs the
      // picture to be resampled by itself, before any white lies next to it.
      const bool inside = x >= 30 && x < 90 && y >= 45 && y < 135;
      const Rgb expected = inside ? Rgb{200, 10, 10} : White;
      ASSERT_EQ(out.at(x, y), expected) << x << "," << y;
    }
  }
}

TEST_F(ApplyScaleOffset, DoubleScaleShowsTheMiddleEnlarged) {
  const Raster out = apply_scale_offset(picture_, {2.0F, {}, {}});
  // The page now spans source x 30..90 and y 45..135: page pixel (x, y) shows source (30 + x/2, 45 + y/2).
  for (const auto& [x, y] : {std::pair{0U, 0U}, {60U, 90U}, {119U, 179U}, {10U, 170U}}) {
    SCOPED_TRACE(::testing::Message() << x << "," << y);
    const Rgb expected = picture_.at(30 + x / 2, 45 + y / 2);
    // Halving x and y drops up to half a source pixel, and the tolerance covers that and the
    // resampling.
    EXPECT_LE(testing::max_difference(out.at(x, y), expected), 3);
  }
}

TEST_F(ApplyScaleOffset, ShiftsBeyondTheCanvasGiveAWhitePage) {
  // At double size the picture starts at x = -60, so an offset of 180 puts it at 120, the first
  // column past the canvas. The two extreme offsets must not wrap round and land on the page
  // again.
  for (const float offset : {180.0F, -1e30F, 3e38F}) {
    const Raster out = apply_scale_offset(picture_, {2.0F, offset, 0.0F});
    EXPECT_EQ(out.pixels, make_raster(120, 180, White).pixels);
  }
}

}  // namespace
}  // namespace tavrin::imaging
