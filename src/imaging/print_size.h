#pragma once

// How large a photo must be to print at 300 DPI on the paper its pixel size implies, and the
// enlargement that gets it there.

#include <array>
#include <cstdint>
#include <optional>

#include "imaging/raster.h"
#include "model/enums.h"

namespace tavrin::imaging {

// Indexed by the PaperSize code. Auto's row is never used by classification; Undetermined has no row
// (its minimum depends on the shape and the cut mode).
struct MinPixelTables {
  std::array<std::uint32_t, 14> short_side;
  std::array<std::uint32_t, 14> long_side;
};
inline constexpr MinPixelTables MinPixels300Dpi{
    {1200, 600, 600, 1200, 1050, 1500, 1800, 2400, 2480, 1200, 638, 850, 1040, 1080},
    {1800, 1800, 2400, 1800, 1500, 2100, 2400, 3000, 3508, 1200, 1016, 1016, 1275, 1920},
};

// Height / width from which a 2-strip upload is one strip to be printed twice (and from which an
// unclassified image counts as strip-shaped).
inline constexpr float TwoStripRatio = 1.8F;

struct MinimumSize {
  std::uint32_t short_side = 0;
  std::uint32_t long_side = 0;
};

// Both sides non-zero.
MinimumSize minimum_print_size(PixelSize size, model::CutMode cut_mode);

// The size to resample to, or nothing when the image already meets its minimum. Each side keeps at
// least its original length; a side beyond 32 bits saturates (the caller refuses such sizes).
std::optional<PixelSize> raised_size(PixelSize size, model::CutMode cut_mode);

// A 2-strip upload whose height is at least TwoStripRatio times its width.
bool is_two_strip(PixelSize size, model::CutMode cut_mode);

}  // namespace tavrin::imaging
