#pragma once

// Where a scaled and shifted picture lands on its canvas, and drawing it there.

#include <cstdint>
#include <initializer_list>

#include "printer/raster.h"
#include "printer/spooler.h"

namespace tavrin::printer::spooler {

struct Placement {
  std::uint64_t width = 0;  // the picture after scaling
  std::uint64_t height = 0;
  std::int64_t x = 0;  // its top-left corner on a canvas of the unscaled size
  std::int64_t y = 0;
  bool resized = false;
};

// The scale actually applied: nothing when absent, not finite or within the dead band around 1.
std::optional<float> effective_scale(std::optional<float> scale);

// Pixels of shift: absent or not finite is 0; saturated far beyond any canvas.
std::int64_t offset_pixels(std::optional<float> offset);

Placement place(PixelSize size, const ScaleOffset& adjust);

// Draws `picture`, resized to the placement's size, with its top-left corner at (x, placement.y) for
// each x of `origins`, later copies over earlier ones. Only the pixels that land on the canvas are
// resampled, and only once for all copies.
void draw_placed(Raster& canvas, const Raster& picture, const Placement& placement,
                 std::initializer_list<std::int64_t> origins);

}  // namespace tavrin::printer::spooler
