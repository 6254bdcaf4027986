#include "model/image_header.h"

#include <array>
#include <cstddef>

namespace tavrin::model {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::array<std::uint8_t, 8> PngSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<std::uint8_t, 3> JpegStart{0xFF, 0xD8, 0xFF};

// PNG limits every four-byte count to 2^31 - 1 so that it fits a signed 32-bit integer.
constexpr std::uint32_t PngMaxValue = 0x7FFFFFFFu;
constexpr std::size_t PngIhdrDataLength = 13;
// Signature, chunk length, chunk type, the 13 data bytes and the CRC.
constexpr std::size_t PngHeaderLength = 8 + 4 + 4 + PngIhdrDataLength + 4;

template <std::size_t N>
bool starts_with(Bytes bytes, const std::array<std::uint8_t, N>& prefix) {
  if (bytes.size() < N) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (bytes[i] != prefix[i]) return false;
  }
  return true;
}

// Callers check that [at, at + 2) or [at, at + 4) lies inside `bytes` first.
std::uint16_t read_u16_be(Bytes bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}
std::uint32_t read_u32_be(Bytes bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
         std::uint32_t{bytes[at + 3]};
}

std::uint32_t crc32(Bytes bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (auto b : bytes) {
    crc ^= b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// The bit depths PNG allows for each colour type.
bool is_valid_png_depth(std::uint8_t colour_type, std::uint8_t depth) {
  switch (colour_type) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

// The first chunk after the signature must be IHDR; a decoder rejects the file when its fields or
// its CRC are wrong, so the size is only trusted when they are right.
std::optional<ImageDimensions> read_png(Bytes bytes) {
  if (bytes.size() < PngHeaderLength) return std::nullopt;
  if (read_u32_be(bytes, 8) != PngIhdrDataLength) return std::nullopt;
  if (bytes[12] != 'I' || bytes[13] != 'H' || bytes[14] != 'D' || bytes[15] != 'R') return std::nullopt;
  const auto type_and_data = bytes.subspan(12, 4 + PngIhdrDataLength);
  if (crc32(type_and_data) != read_u32_be(bytes, 16 + PngIhdrDataLength)) return std::nullopt;

  const auto width = read_u32_be(bytes, 16);
  const auto height = read_u32_be(bytes, 20);
  if (width == 0 || height == 0 || width > PngMaxValue || height > PngMaxValue) return std::nullopt;
  const auto depth = bytes[24];
  const auto colour_type = bytes[25];
  const auto compression = bytes[26];
  const auto filter = bytes[27];
  const auto interlace = bytes[28];
  if (!is_valid_png_depth(colour_type, depth) || compression != 0 || filter != 0 || interlace > 1) {
    return std::nullopt;
  }
  return ImageDimensions{ImageFormat::Png, width, height};
}

// Markers that stand alone, without a length: TEM, RST0..RST7 and SOI.
bool is_standalone_marker(std::uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8); }

// SOF0..SOF15 carry the frame header; C4 (DHT), C8 (JPG) and CC (DAC) share the range but do not.
bool is_frame_marker(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

constexpr std::uint8_t JpegEoi = 0xD9;
constexpr std::uint8_t JpegSos = 0xDA;

// Frame header: length (2), precision (1), lines (2), samples per line (2), component count (1),
// then three bytes per component. `at` is the first byte of the length field.
std::optional<ImageDimensions> read_jpeg_frame(Bytes bytes, std::size_t at, std::size_t length) {
  if (length < 8) return std::nullopt;
  const auto components = bytes[at + 7];
  if (components == 0 || length != 8 + 3 * std::size_t{components}) return std::nullopt;
  const std::uint32_t height = read_u16_be(bytes, at + 3);
  const std::uint32_t width = read_u16_be(bytes, at + 5);
  if (width == 0 || height == 0) return std::nullopt;
  return ImageDimensions{ImageFormat::Jpeg, width, height};
}

// Walks the marker segments from just after SOI up to the first frame header. Every iteration
// moves `at` forward by at least one byte, so the walk ends on any input.
std::optional<ImageDimensions> read_jpeg(Bytes bytes) {
  std::size_t at = 2;
  while (at < bytes.size()) {
    if (bytes[at] != 0xFF) return std::nullopt;  // a segment must start with a marker
    if (at + 1 >= bytes.size()) return std::nullopt;
    const auto marker = bytes[at + 1];
    if (marker == 0xFF) {  // fill byte before the marker
      at += 1;
      continue;
    }
    if (marker == 0x00) return std::nullopt;  // a stuffed zero belongs inside entropy-coded data only
    if (is_standalone_marker(marker)) {
      at += 2;
      continue;
    }
    // An image ending, or a scan starting, before any frame header has no size to give.
    if (marker == JpegEoi || marker == JpegSos) return std::nullopt;

    const std::size_t length_at = at + 2;
    if (bytes.size() - length_at < 2) return std::nullopt;
    const std::size_t length = read_u16_be(bytes, length_at);
    if (length < 2 || bytes.size() - length_at < length) return std::nullopt;
    if (is_frame_marker(marker)) return read_jpeg_frame(bytes, length_at, length);
    at = length_at + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ImageFormat> detect_image_format(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, PngSignature)) return ImageFormat::Png;
  if (starts_with(bytes, JpegStart)) return ImageFormat::Jpeg;
  return std::nullopt;
}

std::optional<ImageDimensions> read_image_dimensions(std::span<const std::uint8_t> bytes) {
  const auto format = detect_image_format(bytes);
  if (!format) return std::nullopt;
  switch (*format) {
    case ImageFormat::Png: return read_png(bytes);
    case ImageFormat::Jpeg: return read_jpeg(bytes);
  }
  return std::nullopt;
}

}  // namespace tavrin::model
