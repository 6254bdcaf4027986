#pragma once

// Width and height of a PNG or JPEG read from its header alone, without decoding pixels.
// The input is untrusted: every read is bounds-checked and malformed data gives nothing.

#include <cstdint>
#include <optional>
#include <span>

namespace tavrin::model {

enum class ImageFormat : std::uint8_t { Png, Jpeg };

struct ImageDimensions {
  ImageFormat format;
  std::uint32_t width;
  std::uint32_t height;
};

// Recognised from the leading bytes only (PNG signature or FF D8 FF).
std::optional<ImageFormat> detect_image_format(std::span<const std::uint8_t> bytes);

std::optional<ImageDimensions> read_image_dimensions(std::span<const std::uint8_t> bytes);

}  // namespace tavrin::model
