/*
 * Picks the JPEG or PNG codec from the data's leading bytes and passes its result or error on.
 * Sizes can be read first and the pixels decoded later, into a raster that other threads are
 * already reading.
 */
#include "imaging/image_codec.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "imaging/image_limits.h"
#include "imaging/jpeg_codec.h"
#include "imaging/png_codec.h"

namespace tavrin::imaging {
namespace {

constexpr const char* UnknownFormat = "the data is neither a JPEG nor a PNG image";

}  // namespace

Result<void> check_pixel_budget(PixelSize size) {
  // The product is taken in 64 bits; in 32 bits, 65536x65536 would wrap to 0 and pass. Exactly
  // 10000x10000 is still accepted.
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

Result<void> decode_image_into(std::span<const std::uint8_t> data, Raster& out, RowProgress& progress) {
  // The destructor finishes `progress` on every return, early errors included, so readers waiting
  // for rows are released.
  struct Finish {
    explicit Finish(RowProgress& to_finish) : progress(to_finish) {}
    Finish(const Finish&) = delete;
    Finish& operator=(const Finish&) = delete;
    ~Finish() { progress.finish(); }
    RowProgress& progress;
  } finish{progress};
  const auto format = model::detect_image_format(data);
  if (!format) return Err{std::string(UnknownFormat)};
  if (*format == model::ImageFormat::Jpeg) return decode_jpeg_into(data, out, progress);
  auto png = decode_png(data);
  if (!png) return Err{png.error()};
  // Readers work with the size `out` already holds, so a raster of another size must not replace
  // its pixels.
  if (png->width != out.width || png->height != out.height) {
    return Err{fmt::format("PNG decodes to {}x{} pixels, not the {}x{} of its header", png->width, png->height,
                           out.width, out.height)};
  }
  out.pixels = std::move(png->pixels);
  // Publishing must follow the move: from here on other threads may read the rows.
  progress.publish(out.height);
  return {};
}

}  // namespace tavrin::imaging
