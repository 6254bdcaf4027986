#pragma once

// The encoded images image preparation reads: JPEG and PNG, recognised by their own signature,
// never by a file name. Errors carry the codec's message.

#include <cstdint>
#include <span>

#include "base/result.h"
#include "imaging/parallel.h"
#include "imaging/raster.h"
#include "model/image_header.h"

namespace tavrin::imaging {

struct ImageInfo {
  model::ImageFormat format{};
  PixelSize size;
};

// Header only: no pixel is decoded. A header that declares a zero width or height gives that size.
Result<ImageInfo> read_image_info(std::span<const std::uint8_t> data);

// The whole picture as RGB, within the pixel budget.
Result<Raster> decode_image(std::span<const std::uint8_t> data);

// The same into `out`, whose width and height already hold the size read_image_info gives, while
// other threads read the rows published to `progress` (a JPEG's as they are decoded, a PNG's all at
// the end). `progress` is finished however decoding ends.
Result<void> decode_image_into(std::span<const std::uint8_t> data, Raster& out, RowProgress& progress);

// The decoders' refusal of pictures over MaxImagePixels, for callers that know the size beforehand.
Result<void> check_pixel_budget(PixelSize size);

}  // namespace tavrin::imaging
