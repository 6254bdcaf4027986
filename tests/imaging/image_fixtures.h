#pragma once

// Pictures and encoded images made in code for the image preparation tests.

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/image_codec.h"
#include "imaging/jpeg_codec.h"
#include "imaging/png_codec.h"
#include "imaging/raster.h"

namespace tavrin::imaging::testing {

using Bytes = std::vector<std::uint8_t>;

// Smooth in both directions, with no two neighbouring rows or columns alike: R follows x, G follows
// y, B their sum. Smoothness keeps JPEG loss small so that comparisons can be tight.
inline Raster gradient(std::uint32_t width, std::uint32_t height) {
  Raster r{width, height, PixelBuffer::uninitialised(std::size_t{width} * height * 3)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = r.row(y) + std::size_t{x} * 3;
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1U, width - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1U, height - 1));
      p[2] = static_cast<std::uint8_t>((p[0] + p[1]) / 2);
    }
  }
  return r;
}

inline Bytes jpeg_of(const Raster& raster) {
  auto bytes = encode_jpeg(raster, 95);
  if (!bytes) throw std::runtime_error(bytes.error());
  return *bytes;
}

inline Bytes png_of(const Raster& raster) {
  auto bytes = encode_png(raster);
  if (!bytes) throw std::runtime_error(bytes.error());
  return *bytes;
}

inline Raster decoded(std::span<const std::uint8_t> bytes) {
  auto raster = decode_image(bytes);
  if (!raster) throw std::runtime_error(raster.error());
  return *raster;
}

inline PixelSize size_of(std::span<const std::uint8_t> bytes) {
  auto info = read_image_info(bytes);
  if (!info) throw std::runtime_error(info.error());
  return info->size;
}

// Peak signal-to-noise ratio over the rectangle of `b` at (x, y) against all of `a` (same size as
// the rectangle); infinity when identical.
inline double psnr(const Raster& a, const Raster& b, std::uint32_t x = 0, std::uint32_t y = 0) {
  double squared = 0.0;
  for (std::uint32_t row = 0; row < a.height; ++row) {
    const std::uint8_t* pa = a.row(row);
    const std::uint8_t* pb = b.row(y + row) + std::size_t{x} * 3;
    for (std::size_t i = 0; i < a.stride(); ++i) {
      const double d = static_cast<double>(pa[i]) - static_cast<double>(pb[i]);
      squared += d * d;
    }
  }
  const double mse = squared / static_cast<double>(a.pixels.size());
  return mse == 0.0 ? std::numeric_limits<double>::infinity() : 10.0 * std::log10(255.0 * 255.0 / mse);
}

inline int max_difference(Rgb a, Rgb b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

inline void append_u32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void append_chunk(Bytes& out, const char* type, const Bytes& data) {
  append_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const auto crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  append_u32(out, static_cast<std::uint32_t>(crc));
}

// A PNG whose header declares any size, with a token IDAT: what a decompression bomb looks like
// before anything is inflated.
inline Bytes png_header_only(std::uint32_t width, std::uint32_t height) {
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  append_u32(ihdr, width);
  append_u32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, not interlaced
  append_chunk(out, "IHDR", ihdr);
  append_chunk(out, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  append_chunk(out, "IEND", {});
  return out;
}

// A PNG of any colour type, bit depth and interlacing from raw samples (rows packed as PNG stores
// them, 16-bit samples big-endian).
inline Bytes write_png(std::uint32_t width, std::uint32_t height, int colour_type, int bit_depth, bool interlaced,
                       const Bytes& samples, const std::vector<png_color>& palette = {},
                       const Bytes& palette_alpha = {}) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes out;
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, std::size_t length) {
        auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
        bytes->insert(bytes->end(), data, data + length);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, bit_depth, colour_type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!palette_alpha.empty()) {
    png_set_tRNS(png, info, palette_alpha.data(), static_cast<int>(palette_alpha.size()), nullptr);
  }
  png_write_info(png, info);
  const std::size_t row_bytes = samples.size() / height;
  std::vector<png_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(samples.data() + y * row_bytes);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace tavrin::imaging::testing
