/*
 * Tables of pixel sizes pin down how small a picture may be for printing, how far a smaller one is
 * enlarged, and when one counts as two strips. Table rows are independent: each goes straight into
 * the function under test, and SCOPED_TRACE names it when it fails.
 */
#include "imaging/print_size.h"

#include <cstdint>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

namespace tavrin::imaging {
namespace {

using model::CutMode;

// The expected sides are ordered by length, so 1920x1080 gives 1080 and 1920. A larger picture of
// the same shape needs no more: 6000x4000 is 3:2 and gets 1200x1800.
TEST(MinimumPrintSize, IsTheRowOfThePaperItsPixelSizeImplies) {
  struct Case {
    std::uint32_t width, height;
    std::uint32_t short_side, long_side;
  };
  const Case cases[] = {
      {600, 1800, 600, 1800},   {600, 2400, 600, 2400},   {1200, 1800, 1200, 1800}, {1050, 1500, 1050, 1500},
      {1500, 2100, 1500, 2100}, {1800, 2400, 1800, 2400}, {2400, 3000, 2400, 3000}, {2480, 3508, 2480, 3508},
      {1080, 1080, 1200, 1200}, {638, 1016, 638, 1016},   {850, 1016, 850, 1016},   {1040, 1275, 1040, 1275},
      {1920, 1080, 1080, 1920}, {6000, 4000, 1200, 1800}, {3024, 4032, 1800, 2400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    const MinimumSize minimum = minimum_print_size({c.width, c.height}, CutMode::None);
    EXPECT_EQ(minimum.short_side, c.short_side);
    EXPECT_EQ(minimum.long_side, c.long_side);
  }
}

// Only the short side varies here. 918x1000 needs 1200 uncut but 600 when cut in two strips, while
// 900x2000, over twice as long as wide, needs 600 even uncut.
TEST(MinimumPrintSize, UnclassifiedImagesNeedLessWhenStripShapedOrCutInStrips) {
  struct Case {
    std::uint32_t width = 0, height = 0;
    CutMode cut = CutMode::None;
    std::uint32_t short_side = 0;
  };
  const Case cases[] = {
      {918, 1000, CutMode::None, 1200}, {918, 1000, CutMode::FourBySix, 1200}, {918, 1000, CutMode::TwoStrip, 600},
      {900, 2000, CutMode::None, 600},  {1000, 2200, CutMode::None, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " cut " << static_cast<int>(c.cut));
    const MinimumSize minimum = minimum_print_size({c.width, c.height}, c.cut);
    EXPECT_EQ(minimum.short_side, c.short_side);
    EXPECT_EQ(minimum.long_side, 1800U);
  }
}

// One factor scales both sides, the larger of the two that the minimums ask for. 918x1000 needs
// 1200/918 = 1.31 and 1800/1000 = 1.8, so 1.8 wins and 918 becomes 1652.4, rounded to 1652.
TEST(RaisedSize, MeetsBothMinimumsKeepingTheShapeUpToRounding) {
  struct Case {
    std::uint32_t width = 0, height = 0;
    CutMode cut = CutMode::None;
    std::optional<PixelSize> raised;
  };
  const Case cases[] = {
      {1000, 1500, CutMode::None, PixelSize{1200, 1800}},
      {1500, 1000, CutMode::None, PixelSize{1800, 1200}},
      {800, 1200, CutMode::None, PixelSize{1200, 1800}},
      {400, 1200, CutMode::TwoStrip, PixelSize{600, 1800}},
      {1080, 1080, CutMode::None, PixelSize{1200, 1200}},
      {918, 1000, CutMode::None, PixelSize{1652, 1800}},
      {918, 1000, CutMode::TwoStrip, PixelSize{1652, 1800}},  // needs only 600 short, but 1800 long
      {500, 3000, CutMode::None, PixelSize{600, 3600}},
      {1700, 1000, CutMode::None, PixelSize{1920, 1129}},  // 16:9 paper: the long side decides
      {160, 241, CutMode::None, PixelSize{1200, 1808}},    // 1807.5 rounds half away from zero
      {161, 240, CutMode::None, PixelSize{1208, 1800}},    // 1207.5 likewise
      {1200, 1800, CutMode::None, std::nullopt},
      {6000, 4000, CutMode::None, std::nullopt},
      {900, 2000, CutMode::None, std::nullopt},
      {1000, 2200, CutMode::None, std::nullopt},
      {600, 1800, CutMode::TwoStrip, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " cut " << static_cast<int>(c.cut));
    // Comparing the optionals themselves also checks that a picture already large enough gives no
    // size at all.
    EXPECT_EQ(raised_size({c.width, c.height}, c.cut), c.raised);
  }
}

// The width needs a factor of 600, which takes the height to 6,000,000,000, beyond 32 bits.
// Wrapping would give 1,705,032,704.
TEST(RaisedSize, SaturatesInsteadOfWrapping) {
  const auto raised = raised_size({1, 10'000'000}, CutMode::None);
  ASSERT_TRUE(raised.has_value());
  EXPECT_EQ(raised->width, 600U);
  EXPECT_EQ(raised->height, std::numeric_limits<std::uint32_t>::max());
}

// The limit lies at 1.8 times the width: 600x1080 passes and 600x1079 fails. Width and height are
// not interchangeable, so 1800x600 fails too.
TEST(TwoStrip, NeedsTheCutModeAndATallEnoughStrip) {
  struct Case {
    std::uint32_t width, height;
    CutMode cut;
    bool two_strip;
  };
  const Case cases[] = {
      {600, 1800, CutMode::TwoStrip, true},   {600, 1080, CutMode::TwoStrip, true},
      {600, 1079, CutMode::TwoStrip, false},  {1200, 1800, CutMode::TwoStrip, false},
      {1800, 600, CutMode::TwoStrip, false},  {600, 1800, CutMode::None, false},
      {600, 1800, CutMode::FourBySix, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " cut " << static_cast<int>(c.cut));
    EXPECT_EQ(is_two_strip({c.width, c.height}, c.cut), c.two_strip);
  }
}

}  // namespace
}  // namespace tavrin::imaging
