#include "imaging/print_image.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "imaging/image_codec.h"
#include "imaging/image_limits.h"
#include "imaging/jpeg_codec.h"
#include "imaging/placement.h"
#include "imaging/print_size.h"
#include "imaging/resample.h"

namespace tavrin::imaging {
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

// The print page: the 2-strip sheet (the second copy one unscaled strip width to the right of the
// first, whatever the scale) or the scaled and shifted photo.
PlacedPicture print_page(const Raster& picture, bool two_strip, const ScaleOffset& adjust,
                         const RowProgress* progress = nullptr) {
  const Placement p = place({picture.width, picture.height}, adjust);
  if (two_strip) {
    return {{picture.width * 2, picture.height}, picture, p, {p.x, p.x + std::int64_t{picture.width}}, progress};
  }
  return {{picture.width, picture.height}, picture, p, {p.x}, progress};
}

// Where a prepared JPEG goes: to the caller's sink as it is made, or into bytes to return.
struct Destination {
  const ByteSink* sink = nullptr;
  Bytes bytes;
};

Result<void> encode_to(Destination& destination, const RowSource& rows, const std::function<void()>& alongside = {},
                       std::size_t threads = 0) {
  if (destination.sink != nullptr) return encode_jpeg_to(rows, JpegQuality, *destination.sink, alongside, threads);
  auto bytes = encode_jpeg(rows, JpegQuality, alongside, threads);
  if (!bytes) return Err{bytes.error()};
  destination.bytes = std::move(*bytes);
  return {};
}

Result<void> encode_page(Destination& destination, const PlacedPicture& page) {
  return encode_to(destination,
                   {page.canvas(), {}, [&](std::uint32_t y, std::uint8_t* scratch) { return page.row(y, scratch); }});
}

// The page of a picture whose placement resizes nothing, encoded while the picture is being decoded:
// each band of the page as soon as the picture rows it shows are there. A picture to be raised is
// resampled a band at a time too, by the band's own thread, from the decoded rows that band needs.
// Failures are reported as decoding, raising or `encode_failure`, in that order.
Result<void> encode_while_decoding(Destination& destination, std::span<const std::uint8_t> image, const Source& source,
                                   bool two_strip, const ScaleOffset& placement, std::string_view encode_failure) {
  Raster decoded{source.size.width, source.size.height, {}};
  RowProgress progress;
  Raster raised;
  if (source.raised) {
    raised = {source.raised->width, source.raised->height,
              PixelBuffer::uninitialised(std::size_t{source.raised->width} * source.raised->height * 3)};
  }
  const Raster& picture = source.raised ? raised : decoded;
  const PlacedPicture page = print_page(picture, two_strip, placement, source.raised ? nullptr : &progress);
  RowSource rows{page.canvas(), {}, [&](std::uint32_t y, std::uint8_t* scratch) { return page.row(y, scratch); }};
  std::atomic<bool> raise_failed{false};
  if (source.raised) {
    rows.prepare = [&](std::uint32_t first, std::uint32_t count) {
      const auto [begin, end] = page.picture_rows(first, count);
      if (begin == end) return true;
      const std::uint32_t needed = source_rows_read(decoded.height, raised.height, ResampleFilter::Lanczos3, end);
      if (!progress.wait_for(needed - 1)) return false;  // the decoding failure is reported
      try {
        resample_window(decoded, raised.width, raised.height, ResampleFilter::Lanczos3,
                        {0, begin, raised.width, end - begin}, raised, 0, begin, 1);
      } catch (const std::bad_alloc&) {
        raise_failed = true;
        return false;
      }
      return true;
    };
  }
  // Resampling a band's rows is about half as much work again as coding them.
  const std::uint64_t pixels = std::uint64_t{page.canvas().width} * page.canvas().height;
  const std::size_t threads = threads_for(source.raised ? pixels + pixels / 2 : pixels);
  Result<void> decoding;
  auto encoded = run_step<void>(encode_failure, [&] {
    return encode_to(
        destination, rows,
        [&] { decoding = run_step<void>(ParseFailure, [&] { return decode_image_into(image, decoded, progress); }); },
        threads);
  });
  if (!decoding) return Err{decoding.error()};
  if (raise_failed) return Err{fmt::format("{}: out of memory", RaiseFailure)};
  return encoded;
}

Result<void> raise_resolution(Destination& destination, std::span<const std::uint8_t> image, model::CutMode cut_mode) {
  auto source = inspect(image, cut_mode);
  if (!source) return Err{source.error()};
  if (!source->raised) {
    if (destination.sink != nullptr) (*destination.sink)(image);
    return {};
  }
  return encode_while_decoding(destination, image, *source, false, {}, RaiseFailure);
}

// The raised picture goes straight on to composition instead of through an intermediate JPEG: the
// same pixels, less one generation of JPEG loss, and half the coding work.
Result<void> prepare(Destination& destination, std::span<const std::uint8_t> image, model::CutMode cut_mode,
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
  if (!place(size, placement).resized) {
    return encode_while_decoding(destination, image, *source, two_strip, placement, PrintFailure);
  }
  // The operator's scale resamples the whole picture first.
  auto raster = decode_and_raise(image, *source);
  if (!raster) return Err{raster.error()};
  return run_step<void>(PrintFailure,
                        [&] { return encode_page(destination, print_page(*raster, two_strip, placement)); });
}

}  // namespace

Result<Bytes> ensure_print_resolution(Bytes image, model::CutMode cut_mode) {
  Destination destination;
  if (auto raised = raise_resolution(destination, image, cut_mode); !raised) return Err{raised.error()};
  return destination.bytes.empty() ? std::move(image) : std::move(destination.bytes);
}

Result<void> ensure_print_resolution(std::span<const std::uint8_t> image, model::CutMode cut_mode,
                                     const ByteSink& sink) {
  Destination destination{&sink, {}};
  return raise_resolution(destination, image, cut_mode);
}

Result<Bytes> prepare_print_image(std::span<const std::uint8_t> image, model::CutMode cut_mode,
                                  const ScaleOffset& placement) {
  Destination destination;
  if (auto prepared = prepare(destination, image, cut_mode, placement); !prepared) return Err{prepared.error()};
  return std::move(destination.bytes);
}

Result<void> prepare_print_image(std::span<const std::uint8_t> image, model::CutMode cut_mode,
                                 const ScaleOffset& placement, const ByteSink& sink) {
  Destination destination{&sink, {}};
  return prepare(destination, image, cut_mode, placement);
}

Raster apply_scale_offset(Raster raster, const ScaleOffset& placement) {
  const Placement p = place({raster.width, raster.height}, placement);
  if (!p.resized && p.x == 0 && p.y == 0) return raster;
  const PlacedPicture page = print_page(raster, false, placement);
  Raster canvas{raster.width, raster.height, PixelBuffer::uninitialised(raster.pixels.size())};
  for (std::uint32_t y = 0; y < canvas.height; ++y) {
    const std::uint8_t* row = page.row(y, canvas.row(y));
    if (row != canvas.row(y)) std::memcpy(canvas.row(y), row, canvas.stride());
  }
  return canvas;
}

}  // namespace tavrin::imaging
