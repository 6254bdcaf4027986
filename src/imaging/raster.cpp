/*
 * Fills and copies rectangles of 8-bit RGB rasters. fill_rect and paste accept positions partly or
 * wholly outside the raster: clip_span cuts each axis first, and an empty span on either axis ends
 * the work before a row is touched. make_raster relies on fill_rect to cover a buffer it allocated
 * uninitialised.
 */
#include "imaging/raster.h"

#include <algorithm>
#include <cstring>

namespace tavrin::imaging {

Rgb Raster::at(std::uint32_t x, std::uint32_t y) const {
  const std::uint8_t* p = row(y) + std::size_t{x} * 3;
  return {p[0], p[1], p[2]};
}

Raster make_raster(std::uint32_t width, std::uint32_t height, Rgb fill) {
  const std::size_t bytes = std::size_t{width} * height * 3;
  if (fill.r == fill.g && fill.g == fill.b) return {width, height, PixelBuffer(bytes, fill.r)};
  Raster raster{width, height, PixelBuffer::uninitialised(bytes)};
  fill_rect(raster, 0, 0, width, height, fill);
  return raster;
}

Span1d clip_span(std::int64_t start, std::int64_t length, std::int64_t limit) {
  // Saturating: offsets come from the LAN and may sit far outside any canvas.
  const std::int64_t begin = std::clamp<std::int64_t>(start, 0, limit);
  // Comparing with limit - length avoids overflowing start + length when start is huge. With
  // length 100 and limit 50, start -20 gives [0, 50) and start -200 an empty [0, 0).
  const std::int64_t end = start > limit - length ? limit : std::max<std::int64_t>(start + length, 0);
  return {begin, std::max(begin, end)};
}

void fill_rect(Raster& raster, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Rgb colour) {
  const Span1d xs = clip_span(x0, x1 - x0, raster.width);
  const Span1d ys = clip_span(y0, y1 - y0, raster.height);
  if (xs.empty() || ys.empty()) return;
  for (auto y = static_cast<std::uint32_t>(ys.begin); y < ys.end; ++y) {
    std::uint8_t* p = raster.row(y) + xs.begin * 3;
    for (std::int64_t x = xs.begin; x < xs.end; ++x, p += 3) {
      p[0] = colour.r;
      p[1] = colour.g;
      p[2] = colour.b;
    }
  }
}

void paste(Raster& dst, const Raster& src, std::int64_t x, std::int64_t y) {
  const Span1d xs = clip_span(x, src.width, dst.width);
  const Span1d ys = clip_span(y, src.height, dst.height);
  if (xs.empty() || ys.empty()) return;
  const auto bytes = static_cast<std::size_t>(xs.end - xs.begin) * 3;
  for (std::int64_t row = ys.begin; row < ys.end; ++row) {
    // A negative x leaves xs.begin at 0 and skips the source columns that were cut off: x = -10
    // starts copying at source column 10.
    const std::uint8_t* from = src.row(static_cast<std::uint32_t>(row - y)) + (xs.begin - x) * 3;
    std::memcpy(dst.row(static_cast<std::uint32_t>(row)) + xs.begin * 3, from, bytes);
  }
}

}  // namespace tavrin::imaging
