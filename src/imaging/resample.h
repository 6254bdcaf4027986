#pragma once

// Separable resampling of an RGB raster to an exact size. Each axis gets precomputed filter taps per
// output pixel; rows are filtered horizontally once into a small ring of float rows, and each output
// row sums its ring rows vertically. Large outputs are split into bands of rows across threads.

#include <cstddef>
#include <cstdint>

#include "imaging/raster.h"

namespace tavrin::imaging {

enum class ResampleFilter : std::uint8_t {
  Lanczos3,  // enlarging photos to print resolution
  Triangle,  // the operator's scale (bilinear)
};

// A rectangle of the resized picture, in that picture's pixel coordinates.
struct ResampleWindow {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Resizes `src` (not empty) to a picture of out_width x out_height and writes only the part inside
// `window` into `dst`, the window's top-left corner at (dst_x, dst_y). The window must lie inside the
// resized picture and its destination inside `dst`. A crop of a large enlargement thus costs only
// the pixels that are kept.
// Large windows are split over up to `threads` threads, the caller's included.
void resample_window(const Raster& src, std::uint64_t out_width, std::uint64_t out_height, ResampleFilter filter,
                     const ResampleWindow& window, Raster& dst, std::uint32_t dst_x, std::uint32_t dst_y,
                     std::size_t threads = SIZE_MAX);

// How many rows of a picture `src_height` rows high, counted from the top, the first `out_rows` rows
// of its resize to `out_height` rows read: those that must be there before they can be made.
std::uint32_t source_rows_read(std::uint32_t src_height, std::uint64_t out_height, ResampleFilter filter,
                               std::uint64_t out_rows);

// The whole resized picture (both sizes at least 1).
//
// Meant for enlargements and moderate reductions (the operator's scale stops at 0.2): the filter,
// and the rows held per thread, widen with the reduction factor.
Raster resample(const Raster& src, std::uint32_t width, std::uint32_t height, ResampleFilter filter);

}  // namespace tavrin::imaging
