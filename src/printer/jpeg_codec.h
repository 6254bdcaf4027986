#pragma once

// JPEG through libjpeg(-turbo). Messages in errors are libjpeg's own texts.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/result.h"
#include "printer/raster.h"

namespace tavrin::printer {

// Width and height from the markers before the first scan; no pixel is decoded.
Result<PixelSize> read_jpeg_size(std::span<const std::uint8_t> data);

// Greyscale, YCbCr and RGB JPEGs decode directly; CMYK and YCCK ones are converted to RGB without
// colour management. Refused before anything is allocated: images over the pixel budget. Refused
// while decoding: data that ends before the image does (a cut upload would print grey), and
// progressive files with an absurd number of scans.
Result<Raster> decode_jpeg(std::span<const std::uint8_t> data);

// Baseline, 4:2:0, standard tables. Large rasters are encoded in bands on several threads and joined
// with restart markers; the result is one ordinary JPEG.
Result<std::vector<std::uint8_t>> encode_jpeg(const Raster& raster, int quality);

}  // namespace tavrin::printer
