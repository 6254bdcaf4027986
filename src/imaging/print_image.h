#pragma once

// Image preparation: every photo a booth uploads, and the calibration page, passes through here on
// its way to a printer. Pure computation on byte buffers and rasters: no state, no I/O, any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "imaging/jpeg_codec.h"
#include "imaging/placement.h"
#include "imaging/raster.h"
#include "model/enums.h"

namespace tavrin::imaging {

using Bytes = std::vector<std::uint8_t>;

inline constexpr int JpegQuality = 95;

// Raises the image to the 300-DPI minimum of the paper its pixel size implies (Lanczos-3, JPEG at
// JpegQuality). An image that is already large enough comes back as the very same bytes, after a
// header read only.
Result<Bytes> ensure_print_resolution(Bytes image, model::CutMode cut_mode);

// The final print JPEG: resolution raised, then either the 2-strip sheet (a tall strip twice side
// by side) or the scaled and shifted photo.
Result<Bytes> prepare_print_image(std::span<const std::uint8_t> image, model::CutMode cut_mode,
                                  const ScaleOffset& placement = {});

// The same two handing the result to `sink` as it is made, so that it can be written out while the
// rest is still being encoded; after a failure the sink may have had part of it, to be discarded.
Result<void> ensure_print_resolution(std::span<const std::uint8_t> image, model::CutMode cut_mode,
                                     const ByteSink& sink);
Result<void> prepare_print_image(std::span<const std::uint8_t> image, model::CutMode cut_mode,
                                 const ScaleOffset& placement, const ByteSink& sink);

// Scales the raster about its centre (triangle filter) and shifts it on a white canvas of its own
// size; what falls outside is cut off. With no effective change the raster comes back as it is.
Raster apply_scale_offset(Raster raster, const ScaleOffset& placement);

}  // namespace tavrin::imaging
