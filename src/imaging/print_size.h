#pragma once

// How large a photo must be to print at 300 DPI on the paper its pixel size implies, and the
// enlargement that gets it there.

#include <cstdint>
#include <optional>

#include "imaging/raster.h"
#include "model/enums.h"
#include "model/paper_size.h"

namespace tavrin::imaging {

// Height / width from which a 2-strip upload is one strip to be printed twice (and from which an
// unclassified image counts as strip-shaped).
inline constexpr float TwoStripRatio = 1.8F;

// The pixel size at 300 DPI of the paper the image prints on.
using MinimumSize = model::PaperPixels;

// Both sides non-zero. An image of no paper's size or shape prints on a 2x6 strip when it is cut in
// strips or strip-shaped, else on 4x6 paper.
MinimumSize minimum_print_size(PixelSize size, model::CutMode cut_mode);

// The size to resample to, or nothing when the image already meets its minimum. Each side keeps at
// least its original length; a side beyond 32 bits saturates (the caller refuses such sizes).
std::optional<PixelSize> raised_size(PixelSize size, model::CutMode cut_mode);

// A 2-strip upload whose height is at least TwoStripRatio times its width.
bool is_two_strip(PixelSize size, model::CutMode cut_mode);

}  // namespace tavrin::imaging
