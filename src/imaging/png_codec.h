#pragma once

// PNG through libpng. Messages in errors are libpng's own texts.

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "imaging/raster.h"

namespace tavrin::imaging {

// Width and height from the IHDR chunk; no pixel is decoded.
Result<PixelSize> read_png_size(std::span<const std::uint8_t> data);

// Every colour type and bit depth, interlaced or not, becomes 8-bit RGB: palettes and low bit depths
// are expanded, greyscale widened, 16-bit samples scaled, alpha dropped with the stored colour kept
// (transparent areas print as whatever colour they hold). Images over the pixel budget are refused
// before any pixel buffer exists; text, ICC and EXIF chunks are skipped unread.
Result<Raster> decode_png(std::span<const std::uint8_t> data);

// 8-bit RGB, fast compression: the only PNG we write is an intermediate.
Result<std::vector<std::uint8_t>> encode_png(const Raster& raster);

}  // namespace tavrin::imaging
