/*
 * Tells JPEG from PNG by the data itself and passes the bytes to the matching codec, to read the
 * size or to decode the pixels; check_pixel_budget is the limit that decode_jpeg applies before it
 * allocates a raster.
 */
#include "printer/image_codec.h"

#include <string>

#include <fmt/format.h>

#include "printer/image_limits.h"
#include "printer/jpeg_codec.h"
#include "printer/png_codec.h"

namespace tavrin::printer {
namespace {

constexpr const char* UnknownFormat = "the data is neither a JPEG nor a PNG image";

}  // namespace

Result<void> check_pixel_budget(PixelSize size) {
  // Multiplied in 64 bits: in 32 bits 65536 x 65536 would wrap to 0 and pass. Exactly
  // MaxImagePixels is still accepted.
  if (std::uint64_t{size.width} * size.height > MaxImagePixels) {
    return Err{
        fmt::format("image of {}x{} pixels exceeds the limit of {} pixels", size.width, size.height, MaxImagePixels)};
  }
  return {};
}

Result<ImageInfo> read_image_info(std::span<const std::uint8_t> data) {
  const auto format = model::detect_image_format(data);
  if (!format) return Err{std::string(UnknownFormat)};
  auto size = *format == model::ImageFormat::Jpeg ? read_jpeg_size(data) : read_png_size(data);
  if (!size) return Err{size.error()};
  return ImageInfo{*format, *size};
}

Result<Raster> decode_image(std::span<const std::uint8_t> data) {
  const auto format = model::detect_image_format(data);
  if (!format) return Err{std::string(UnknownFormat)};
  return *format == model::ImageFormat::Jpeg ? decode_jpeg(data) : decode_png(data);
}

}  // namespace tavrin::printer
