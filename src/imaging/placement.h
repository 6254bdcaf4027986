#pragma once

// Where a scaled and shifted picture lands on its canvas, and the canvas's rows with it there.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "imaging/parallel.h"
#include "imaging/raster.h"

namespace tavrin::imaging {

// The operator's placement of a photo on its paper. A value that is not finite counts as absent.
struct ScaleOffset {
  std::optional<float> scale;     // factor about the centre, clamped to 0.2 .. 3.0; 1.0 +- 0.001 is no change
  std::optional<float> x_offset;  // pixels of the image after the resolution step, rounded half away from 0
  std::optional<float> y_offset;
};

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

// A white canvas with `picture`, resized to the placement's size, drawn with its top-left corner at
// (x, placement.y) for each x of `origins`, later copies over earlier ones. Only the pixels that land
// on the canvas are resampled, once for all copies, when this is made; the canvas itself is only
// ever produced a row at a time, so a page never needs to exist whole. The picture must outlive it.
//
// With `progress`, the picture may still be being written top to bottom: each canvas row waits for
// the picture row it shows, and is null if that row never comes. Nothing may then be resized.
class PlacedPicture {
 public:
  PlacedPicture(PixelSize canvas, const Raster& picture, const Placement& placement,
                std::initializer_list<std::int64_t> origins, const RowProgress* progress = nullptr);
  PlacedPicture(const PlacedPicture&) = delete;
  PlacedPicture& operator=(const PlacedPicture&) = delete;
  ~PlacedPicture() = default;

  PixelSize canvas() const { return canvas_; }

  // Canvas row y: the picture's own row when that is the whole canvas row, otherwise written into
  // `scratch` (canvas width * 3 bytes); null when the picture row it shows never comes. Safe on
  // several threads at once.
  const std::uint8_t* row(std::uint32_t y, std::uint8_t* scratch) const;

  // The rows [begin, end) of the picture that canvas rows [first, first + count) show; nothing is
  // resized.
  std::pair<std::uint32_t, std::uint32_t> picture_rows(std::uint32_t first, std::uint32_t count) const;

 private:
  // One copy's part of a row: `bytes` from `from` in a row of the shown picture to `to` in a canvas row.
  struct Copy {
    std::size_t from;
    std::size_t to;
    std::size_t bytes;
  };
  PixelSize canvas_;
  const Raster* shown_;  // the picture as it is, or resized_
  Raster resized_;       // the visible part of the resized picture, when resizing
  std::int64_t top_;     // the canvas row of shown_'s first row
  std::vector<Copy> copies_;
  const RowProgress* progress_;
};

}  // namespace tavrin::imaging
