/*
 * Works out where a scaled and shifted picture falls on its canvas, then produces canvas rows from
 * it. place() turns the adjustments into a size and a corner; the PlacedPicture constructor clips
 * each copy to the canvas, resamples the visible window if the size changed, and keeps the byte
 * ranges in copies_. row() changes no member, so threads that each bring their own scratch can
 * share one object.
 */
#include "imaging/placement.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

#include "imaging/resample.h"

namespace tavrin::imaging {
namespace {

constexpr float MinScale = 0.2F;
constexpr float MaxScale = 3.0F;
constexpr float ScaleDeadBand = 0.001F;

// Far outside any canvas, yet far from overflowing when sizes are added to it.
constexpr double MaxOffset = 1e15;

// A side never vanishes: 2 * 0.2 = 0.4 rounds to 0 and is raised to 1.
std::uint64_t scaled_side(std::uint32_t side, float scale) {
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::round(static_cast<float>(side) * scale)));
}

}  // namespace

std::optional<float> effective_scale(std::optional<float> scale) {
  if (!scale || !std::isfinite(*scale)) return std::nullopt;
  const float s = std::clamp(*scale, MinScale, MaxScale);
  if (std::fabs(s - 1.0F) <= ScaleDeadBand) return std::nullopt;
  return s;
}

std::int64_t offset_pixels(std::optional<float> offset) {
  if (!offset || !std::isfinite(*offset)) return 0;
  // Clamped before the cast, because converting a double beyond the range of int64_t, such as
  // 1e30, is undefined.
  return static_cast<std::int64_t>(std::clamp(std::round(static_cast<double>(*offset)), -MaxOffset, MaxOffset));
}

Placement place(PixelSize size, const ScaleOffset& adjust) {
  Placement p{size.width, size.height, 0, 0, false};
  if (const auto scale = effective_scale(adjust.scale)) {
    p.width = scaled_side(size.width, *scale);
    p.height = scaled_side(size.height, *scale);
    // A scale can round back to the same size, as 100 * 1.002 does, and then no resampling is
    // needed.
    p.resized = p.width != size.width || p.height != size.height;
  }
  // Signed arithmetic; the division truncates toward zero.
  p.x = offset_pixels(adjust.x_offset) + (std::int64_t{size.width} - static_cast<std::int64_t>(p.width)) / 2;
  // 1001 rows at scale 1.5 become 1502; without an offset, y is -501 / 2 = -250.
  p.y = offset_pixels(adjust.y_offset) + (std::int64_t{size.height} - static_cast<std::int64_t>(p.height)) / 2;
  return p;
}

PlacedPicture::PlacedPicture(PixelSize canvas, const Raster& picture, const Placement& placement,
                             std::initializer_list<std::int64_t> origins, const RowProgress* progress)
    : canvas_(canvas), shown_(&picture), top_(placement.y), progress_(progress) {
  // Resampling reads the picture here in the constructor, when later rows may still be unwritten.
  assert(progress == nullptr || !placement.resized);
  if (picture.width == 0 || picture.height == 0) return;
  std::int64_t left = 0;  // the column of the resized picture that shown_ starts at
  if (placement.resized) {
    const Span1d rows = clip_span(placement.y, static_cast<std::int64_t>(placement.height), canvas.height);
    // Columns of the resized picture that some copy shows.
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    for (const std::int64_t x : origins) {
      const Span1d columns = clip_span(x, static_cast<std::int64_t>(placement.width), canvas.width);
      if (columns.empty()) continue;
      // A 1500-wide picture at x = -250 on a 1000-wide canvas shows its columns 250 to 1250. A
      // second copy at 750 shows 0 to 250, so the shared window is 0 to 1250.
      first = std::min(first, columns.begin - x);
      last = std::max(last, columns.end - x);
    }
    // If no copy is visible, the initial limits still stand and last <= first holds; copies_ stays
    // empty and row() gives plain white.
    if (rows.empty() || last <= first) return;
    const ResampleWindow window{static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(rows.begin - placement.y),
                                static_cast<std::uint32_t>(last - first),
                                static_cast<std::uint32_t>(rows.end - rows.begin)};
    resized_ = {window.width, window.height, PixelBuffer::uninitialised(std::size_t{window.width} * window.height * 3)};
    resample_window(picture, placement.width, placement.height, ResampleFilter::Triangle, window, resized_, 0, 0);
    shown_ = &resized_;
    // shown_ now starts at the window's corner, so top_ and left have to move with it.
    top_ = rows.begin;
    left = first;
  }
  for (const std::int64_t x : origins) {
    const std::int64_t at = x + left;  // the canvas column of shown_'s first column
    const Span1d columns = clip_span(at, shown_->width, canvas.width);
    if (columns.empty()) continue;
    copies_.push_back({static_cast<std::size_t>(columns.begin - at) * 3, static_cast<std::size_t>(columns.begin) * 3,
                       static_cast<std::size_t>(columns.end - columns.begin) * 3});
  }
}

std::pair<std::uint32_t, std::uint32_t> PlacedPicture::picture_rows(std::uint32_t first, std::uint32_t count) const {
  // The canvas rows are moved into picture coordinates and clipped there: with top_ = 100, rows 64
  // to 128 become -36 to 28, which gives {0, 28}.
  const Span1d rows = clip_span(std::int64_t{first} - top_, count, shown_->height);
  if (copies_.empty() || rows.empty()) return {0, 0};
  return {static_cast<std::uint32_t>(rows.begin), static_cast<std::uint32_t>(rows.end)};
}

const std::uint8_t* PlacedPicture::row(std::uint32_t y, std::uint8_t* scratch) const {
  const std::size_t row_bytes = std::size_t{canvas_.width} * 3;
  const std::int64_t shown_row = std::int64_t{y} - top_;
  const bool shows = !copies_.empty() && shown_row >= 0 && shown_row < shown_->height;
  // Must come before the row is read. Canvas rows that show no picture skip the wait.
  if (shows && progress_ != nullptr && !progress_->wait_for(static_cast<std::uint32_t>(shown_row))) return nullptr;
  const std::uint8_t* from = shows ? shown_->row(static_cast<std::uint32_t>(shown_row)) : nullptr;
  // Only a single copy can be returned in place, since a second might cover part of it; `from`
  // skips columns cut off at the left.
  if (shows && copies_.size() == 1 && copies_[0].bytes == row_bytes) return from + copies_[0].from;
  static_assert(White == Rgb{255, 255, 255}, "the background is filled bytewise");
  std::memset(scratch, 255, row_bytes);
  if (shows) {
    for (const Copy& copy : copies_) std::memcpy(scratch + copy.to, from + copy.from, copy.bytes);
  }
  return scratch;
}

}  // namespace tavrin::imaging
