/*
 * Works out where a scaled and shifted picture lands on a canvas of its unscaled size, and draws
 * it there. place turns scale and offsets into a Placement, which draw_placed consumes: an
 * unresized picture is pasted as it is, a resized one is resampled only where it shows.
 * draw_placed takes y from the placement but x from origins, so a caller must pass placement.x
 * there itself.
 */
#include "printer/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "printer/resample.h"

namespace tavrin::printer::spooler {
namespace {

constexpr float MinScale = 0.2F;
constexpr float MaxScale = 3.0F;
constexpr float ScaleDeadBand = 0.001F;

// Far outside any canvas, yet far from overflowing when sizes are added to it.
constexpr double MaxOffset = 1e15;

// 64 bits, because three times a 32-bit side can exceed 32. A side of 2 at 0.2 rounds to 0 and is
// raised to 1.
std::uint64_t scaled_side(std::uint32_t side, float scale) {
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::round(static_cast<float>(side) * scale)));
}

}  // namespace

std::optional<float> effective_scale(std::optional<float> scale) {
  // NaN has to leave here: std::clamp would pass it through and the dead-band test below would not
  // catch it.
  if (!scale || !std::isfinite(*scale)) return std::nullopt;
  const float s = std::clamp(*scale, MinScale, MaxScale);
  if (std::fabs(s - 1.0F) <= ScaleDeadBand) return std::nullopt;
  return s;
}

std::int64_t offset_pixels(std::optional<float> offset) {
  if (!offset || !std::isfinite(*offset)) return 0;
  // Clamped before the cast, since converting a double outside the int64 range is undefined.
  return static_cast<std::int64_t>(std::clamp(std::round(static_cast<double>(*offset)), -MaxOffset, MaxOffset));
}

// Scaling keeps the centre: a width of 1000 at 1.5 becomes 1500, so x is -250 plus the offset.
Placement place(PixelSize size, const ScaleOffset& adjust) {
  Placement p{size.width, size.height, 0, 0, false};
  if (const auto scale = effective_scale(adjust.scale)) {
    p.width = scaled_side(size.width, *scale);
    p.height = scaled_side(size.height, *scale);
    // Rounding can cancel a small scale: 3 pixels at 1.1 stay 3, and the picture is then pasted
    // without resampling.
    p.resized = p.width != size.width || p.height != size.height;
  }
  // Signed arithmetic; the division truncates toward zero.
  p.x = offset_pixels(adjust.x_offset) + (std::int64_t{size.width} - static_cast<std::int64_t>(p.width)) / 2;
  p.y = offset_pixels(adjust.y_offset) + (std::int64_t{size.height} - static_cast<std::int64_t>(p.height)) / 2;
  return p;
}

void draw_placed(Raster& canvas, const Raster& picture, const Placement& placement,
                 std::initializer_list<std::int64_t> origins) {
  if (picture.width == 0 || picture.height == 0) return;
  if (!placement.resized) {
    for (const std::int64_t x : origins) paste(canvas, picture, x, placement.y);
    return;
  }
  const Span1d rows = clip_span(placement.y, static_cast<std::int64_t>(placement.height), canvas.height);
  // Columns of the resized picture that some copy shows.
  std::int64_t first = std::numeric_limits<std::int64_t>::max();
  std::int64_t last = std::numeric_limits<std::int64_t>::min();
  for (const std::int64_t x : origins) {
    const Span1d columns = clip_span(x, static_cast<std::int64_t>(placement.width), canvas.width);
    if (columns.empty()) continue;
    // Canvas columns become picture columns: 150 wide at x -30 on a canvas of 100 shows 30 to 130.
    // The union over all copies is one range, so it may include columns between them that no copy
    // shows.
    first = std::min(first, columns.begin - x);
    last = std::max(last, columns.end - x);
  }
  if (rows.empty() || last <= first) return;
  const ResampleWindow window{static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(rows.begin - placement.y),
                              static_cast<std::uint32_t>(last - first),
                              static_cast<std::uint32_t>(rows.end - rows.begin)};
  if (origins.size() == 1) {
    const std::int64_t x = *origins.begin();
    resample_window(picture, placement.width, placement.height, ResampleFilter::Triangle, window, canvas,
                    static_cast<std::uint32_t>(x + first), static_cast<std::uint32_t>(rows.begin));
    return;
  }
  // The buffer starts uninitialised, so resample_window has to write every pixel of the window
  // before the pastes read it.
  Raster part{window.width, window.height, PixelBuffer::uninitialised(std::size_t{window.width} * window.height * 3)};
  resample_window(picture, placement.width, placement.height, ResampleFilter::Triangle, window, part, 0, 0);
  for (const std::int64_t x : origins) paste(canvas, part, x + first, rows.begin);
}

}  // namespace tavrin::printer::spooler
