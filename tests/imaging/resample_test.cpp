/*
 * Resampling is checked against a slow reference and against itself: a window must equal the same
 * region of the whole result, and the top rows must not depend on source rows reported as unread.
 * The reference computes normalised weights for each axis and sums their products over the source,
 * sharing no code with the resampler. Fixed noise and gradients serve as input, so a failure
 * repeats.
 */
#include "imaging/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "image_fixtures.h"

namespace tavrin::imaging {
namespace {

// A deliberately plain reference: every output pixel sums its full 2-D neighbourhood in double
// precision with the textbook kernels, edges renormalised.
double kernel(ResampleFilter filter, double x) {
  if (filter == ResampleFilter::Triangle) return std::max(0.0, 1.0 - std::fabs(x));
  // The formula below would divide zero by zero here; its limit is 1.
  if (x == 0.0) return 1.0;
  if (std::fabs(x) >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// Weights of all source pixels for output pixel i along one axis, measured between pixel centres.
// For 4 pixels to 2 and i = 0, scale is 2 and center 1.0; the triangle gives 0.75, 0.75, 0.25 and
// 0, which are then divided by their sum, 1.75.
std::vector<double> weights_1d(std::uint32_t in, std::uint32_t out, std::uint32_t i, ResampleFilter filter) {
  const double scale = static_cast<double>(in) / static_cast<double>(out);
  // Shrinking stretches the kernel so that it covers every source pixel that falls into an output
  // pixel; enlarging keeps its natural width.
  const double widen = std::max(1.0, scale);
  const double center = (i + 0.5) * scale;
  std::vector<double> w(in);
  double total = 0.0;
  for (std::uint32_t s = 0; s < in; ++s) {
    w[s] = kernel(filter, (s + 0.5 - center) / widen);
    total += w[s];
  }
  // Near an edge part of the kernel lies outside the picture. Without this division the remaining
  // weights would not sum to 1 and the edge would change brightness.
  for (auto& v : w) v /= total;
  return w;
}

Raster reference(const Raster& src, std::uint32_t width, std::uint32_t height, ResampleFilter filter) {
  Raster out = make_raster(width, height, {});
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto wy = weights_1d(src.height, height, y, filter);
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto wx = weights_1d(src.width, width, x, filter);
      for (int c = 0; c < 3; ++c) {
        double sum = 0.0;
        for (std::uint32_t sy = 0; sy < src.height; ++sy) {
          // A zero row weight adds nothing, so the whole inner loop can be skipped.
          if (wy[sy] == 0.0) continue;
          for (std::uint32_t sx = 0; sx < src.width; ++sx) {
            sum += wy[sy] * wx[sx] * src.row(sy)[sx * 3 + static_cast<std::uint32_t>(c)];
          }
        }
        // Lanczos has negative weights, so a sum can fall below 0 or rise above 255; it is clamped
        // before narrowing, which would otherwise wrap.
        out.row(y)[x * 3 + static_cast<std::uint32_t>(c)] =
            static_cast<std::uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
      }
    }
  }
  return out;
}

// The fixed seed gives the same bytes on every run.
Raster noise(std::uint32_t width, std::uint32_t height) {
  std::mt19937 random(7);
  Raster r = make_raster(width, height, {});
  for (auto& v : r.pixels) v = static_cast<std::uint8_t>(random() & 0xFF);
  return r;
}

TEST(Resample, MatchesAPlainTwoDimensionalReferenceWithinOneLevel) {
  struct Case {
    std::uint32_t in_w, in_h, out_w, out_h;
    ResampleFilter filter;
  };
  // Noise is the hardest input for a resampler: every tap matters.
  const Case cases[] = {
      {20, 30, 30, 45, ResampleFilter::Lanczos3}, {16, 9, 37, 20, ResampleFilter::Lanczos3},
      {40, 30, 13, 11, ResampleFilter::Lanczos3}, {30, 20, 27, 18, ResampleFilter::Triangle},
      {30, 20, 6, 50, ResampleFilter::Triangle},  {1, 1, 5, 3, ResampleFilter::Lanczos3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in_w << "x" << c.in_h << " -> " << c.out_w << "x" << c.out_h);
    const Raster src = noise(c.in_w, c.in_h);
    const Raster ours = resample(src, c.out_w, c.out_h, c.filter);
    const Raster ref = reference(src, c.out_w, c.out_h, c.filter);
    // The sizes are asserted first because the loop below uses one index for both pixel arrays.
    ASSERT_EQ(ours.width, c.out_w);
    ASSERT_EQ(ours.height, c.out_h);
    for (std::size_t i = 0; i < ours.pixels.size(); ++i) {
      ASSERT_LE(std::abs(ours.pixels[i] - ref.pixels[i]), 1) << "byte " << i;
    }
  }
}

// Holds only if the weights of every output pixel sum to 1 after rounding, both when enlarging and
// when shrinking.
TEST(Resample, KeepsAFlatColourFlat) {
  const Raster flat = make_raster(50, 70, {12, 200, 99});
  for (const auto filter : {ResampleFilter::Lanczos3, ResampleFilter::Triangle}) {
    for (const auto& [w, h] : {std::pair{131U, 177U}, {9U, 13U}}) {
      EXPECT_EQ(resample(flat, w, h, filter).pixels, make_raster(w, h, {12, 200, 99}).pixels);
    }
  }
}

// Large enough to be split into bands on several threads, each warming its own ring of rows.
TEST(ResampleWindow, EqualsTheSameRegionOfTheWholeResult) {
  const Raster src = testing::gradient(700, 500);
  const Raster whole = resample(src, 1500, 1100, ResampleFilter::Lanczos3);
  // Left, top, width and height within the 1500x1100 result. The window lands at 50, 40 on the
  // canvas, so canvas row 40 + y is compared with row 77 + y of the whole, from column 333.
  const ResampleWindow window{333, 77, 900, 1000};
  Raster canvas = make_raster(1000, 1100, White);
  resample_window(src, 1500, 1100, ResampleFilter::Lanczos3, window, canvas, 50, 40);
  for (std::uint32_t y = 0; y < window.height; ++y) {
    const std::uint8_t* expected = whole.row(77 + y) + std::size_t{333} * 3;
    ASSERT_TRUE(std::equal(expected, expected + std::size_t{900} * 3, canvas.row(40 + y) + std::size_t{50} * 3))
        << "row " << y;
  }
  // The window covers canvas columns 50 to 949 and starts at row 40; these pixels lie just outside
  // it and must keep their white.
  EXPECT_EQ(canvas.at(49, 500), White);
  EXPECT_EQ(canvas.at(950, 500), White);
  EXPECT_EQ(canvas.at(500, 39), White);
}

TEST(SourceRowsRead, AreAllTheTopRowsOfAResizeNeed) {
  struct Case {
    // Must equal the height of the noise picture, 400, since the resize itself takes the height
    // from the picture.
    std::uint32_t src_height;
    std::uint32_t out_height;
    ResampleFilter filter;
  };
  const Raster clean = noise(90, 400);
  for (const auto& c : {Case{400, 600, ResampleFilter::Lanczos3}, Case{400, 290, ResampleFilter::Triangle},
                        Case{400, 1200, ResampleFilter::Triangle}}) {
    const Raster whole = resample(clean, 70, c.out_height, c.filter);
    for (const std::uint32_t rows : {1U, 17U, c.out_height / 2, c.out_height}) {
      SCOPED_TRACE(::testing::Message() << c.src_height << " to " << c.out_height << " rows, first " << rows);
      const std::uint32_t read = source_rows_read(c.src_height, c.out_height, c.filter, rows);
      ASSERT_LE(read, c.src_height);
      // Without this check, an answer of "all rows" would pass the rest of the test.
      if (rows < c.out_height / 2) {
        EXPECT_LT(read, c.src_height / 2);
      }
      // Rows beyond those read are overwritten; the first rows of the result stay the same.
      Raster spoiled = clean;
      std::fill(spoiled.pixels.begin() + static_cast<std::ptrdiff_t>(spoiled.stride() * read), spoiled.pixels.end(),
                std::uint8_t{255});
      Raster top = make_raster(70, rows, {});
      resample_window(spoiled, 70, c.out_height, c.filter, {0, 0, 70, rows}, top, 0, 0);
      // Both rasters are 70 pixels wide, so the first rows of the whole result are simply the
      // start of its pixel array.
      EXPECT_TRUE(std::equal(top.pixels.begin(), top.pixels.end(), whole.pixels.begin()));
    }
  }
}

TEST(ResampleWindow, OfAHugeVirtualPictureTouchesOnlyTheWindow) {
  // A crop of a 3x enlargement of a big page: the enlargement itself is never allocated.
  const Raster src = testing::gradient(64, 64);
  Raster out = make_raster(10, 10, {});
  // Each source pixel spans 46,875,000 output pixels, so 1,500,000,000 falls on the border between
  // source pixels 31 and 32. The result blends the two, hence the tolerance.
  resample_window(src, 3'000'000'000ULL, 3'000'000'000ULL, ResampleFilter::Triangle,
                  {1'500'000'000ULL, 1'500'000'000ULL, 10, 10}, out, 0, 0);
  EXPECT_LE(testing::max_difference(out.at(5, 5), src.at(32, 32)), 3);
}

}  // namespace
}  // namespace tavrin::imaging
