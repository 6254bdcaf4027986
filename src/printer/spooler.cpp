#include "printer/spooler.h"

#include <new>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "printer/image_codec.h"
#include "printer/image_limits.h"
#include "printer/jpeg_codec.h"
#include "printer/placement.h"
#include "printer/print_size.h"
#include "printer/resample.h"

namespace tavrin::printer::spooler {
namespace {

constexpr std::string_view DimensionsFailure = "Failed to read image dimensions";
constexpr std::string_view ParseFailure = "Failed to parse image data";
constexpr std::string_view RaiseFailure = "Failed to encode 300 DPI JPEG";
constexpr std::string_view PrintFailure = "Failed to encode print JPEG";

// One step of the preparation: its error, or running out of memory inside it, is reported under the
// step's failure text.
template <class T, class Step>
Result<T> run_step(std::string_view failure, Step&& step) {
  try {
    Result<T> result = std::forward<Step>(step)();
    if (!result) return Err{fmt::format("{}: {}", failure, result.error())};
    return result;
  } catch (const std::bad_alloc&) {
    return Err{fmt::format("{}: out of memory", failure)};
  }
}

// Whether a picture of this size may be allocated and written as a JPEG.
Result<void> check_output_size(std::uint64_t width, std::uint64_t height) {
  if (width > MaxJpegSide || height > MaxJpegSide || width * height > MaxImagePixels) {
    return Err{fmt::format("{}x{} pixels is beyond the limit of {} pixels a side and {} pixels in all", width, height,
                           MaxJpegSide, MaxImagePixels)};
  }
  return {};
}

struct Source {
  PixelSize size;
  std::optional<PixelSize> raised;
};

// Header checks shared by both entry points; nothing is decoded.
Result<Source> inspect(std::span<const std::uint8_t> image, model::CutMode cut_mode) {
  auto info = read_image_info(image);
  if (!info) return Err{fmt::format("{}: {}", DimensionsFailure, info.error())};
  const PixelSize size = info->size;
  if (size.width == 0 || size.height == 0) return Err{std::string("Image has zero dimensions")};
  const auto raised = raised_size(size, cut_mode);
  if (raised) {
    if (auto fits = check_output_size(raised->width, raised->height); !fits) {
      return Err{fmt::format("{}: {}", RaiseFailure, fits.error())};
    }
  }
  return Source{size, raised};
}

Result<Raster> decode_and_raise(std::span<const std::uint8_t> image, const Source& source) {
  auto decoded = run_step<Raster>(ParseFailure, [&] { return decode_image(image); });
  if (!decoded || !source.raised) return decoded;
  return run_step<Raster>(RaiseFailure, [&]() -> Result<Raster> {
    return resample(*decoded, source.raised->width, source.raised->height, ResampleFilter::Lanczos3);
  });
}

Raster compose_two_strip(const Raster& strip, const ScaleOffset& adjust) {
  Raster sheet = make_raster(strip.width * 2, strip.height, White);
  const Placement p = place({strip.width, strip.height}, adjust);
  // The second copy sits one unscaled strip width to the right, whatever the scale.
  draw_placed(sheet, strip, p, {p.x, p.x + std::int64_t{strip.width}});
  return sheet;
}

}  // namespace

Result<Bytes> ensure_print_resolution(Bytes image, model::CutMode cut_mode) {
  auto source = inspect(image, cut_mode);
  if (!source) return Err{source.error()};
  if (!source->raised) return image;
  auto raised = decode_and_raise(image, *source);
  if (!raised) return Err{raised.error()};
  return run_step<Bytes>(RaiseFailure, [&] { return encode_jpeg(*raised, JpegQuality); });
}

// The raised picture goes straight on to composition instead of through an intermediate JPEG: the
// same pixels, less one generation of JPEG loss, and half the coding work.
Result<Bytes> prepare_print_image(std::span<const std::uint8_t> image, model::CutMode cut_mode,
                                  const ScaleOffset& placement) {
  auto source = inspect(image, cut_mode);
  if (!source) return Err{source.error()};
  // A forged header is refused as undecodable before the sheet it would make is even considered.
  if (auto budget = check_pixel_budget(source->size); !budget) {
    return Err{fmt::format("{}: {}", ParseFailure, budget.error())};
  }
  const PixelSize size = source->raised.value_or(source->size);
  const bool two_strip = is_two_strip(size, cut_mode);
  if (auto fits = check_output_size(std::uint64_t{size.width} * (two_strip ? 2 : 1), size.height); !fits) {
    return Err{fmt::format("{}: {}", PrintFailure, fits.error())};
  }
  auto raster = decode_and_raise(image, *source);
  if (!raster) return Err{raster.error()};
  return run_step<Bytes>(PrintFailure, [&]() -> Result<Bytes> {
    if (two_strip) return encode_jpeg(compose_two_strip(*raster, placement), JpegQuality);
    return encode_jpeg(apply_scale_offset(std::move(*raster), placement), JpegQuality);
  });
}

Raster apply_scale_offset(Raster raster, const ScaleOffset& placement) {
  const Placement p = place({raster.width, raster.height}, placement);
  if (!p.resized && p.x == 0 && p.y == 0) return raster;
  Raster canvas = make_raster(raster.width, raster.height, White);
  draw_placed(canvas, raster, p, {p.x});
  return canvas;
}

}  // namespace tavrin::printer::spooler
