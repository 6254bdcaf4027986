#pragma once

// The one in-memory picture format of image preparation: 8-bit RGB, rows from the top, three bytes
// per pixel in the order R, G, B, no padding between rows.

#include <cstddef>
#include <cstdint>

#include "imaging/pixel_buffer.h"

namespace tavrin::imaging {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb White{255, 255, 255};

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

struct Raster {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelBuffer pixels;

  std::size_t stride() const { return std::size_t{width} * 3; }
  std::uint8_t* row(std::uint32_t y) { return pixels.data() + std::size_t{y} * stride(); }
  const std::uint8_t* row(std::uint32_t y) const { return pixels.data() + std::size_t{y} * stride(); }
  Rgb at(std::uint32_t x, std::uint32_t y) const;
};

// The caller bounds width x height (decode budget, or the size of a raster that already exists), so
// the byte count cannot overflow.
Raster make_raster(std::uint32_t width, std::uint32_t height, Rgb fill);

// Fills the half-open rectangle [x0, x1) x [y0, y1); parts outside the raster are skipped.
void fill_rect(Raster& raster, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Rgb colour);

// Copies `src` with its top-left corner at (x, y); whatever falls outside `dst` is cut off.
void paste(Raster& dst, const Raster& src, std::int64_t x, std::int64_t y);

// The overlap of [start, start + length) with [0, limit), as a start and an end; empty when end <= start.
struct Span1d {
  std::int64_t begin;
  std::int64_t end;
  bool empty() const { return end <= begin; }
};
Span1d clip_span(std::int64_t start, std::int64_t length, std::int64_t limit);

}  // namespace tavrin::imaging
