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

// The stored width and height (an orientation tag is not applied), or nothing when the format is
// not recognised or the header is truncated or malformed.
//
// PNG: the signature must be followed by the IHDR chunk (length 13) with its CRC intact, a width
// and height from 1 to 2^31 - 1, and field values a decoder accepts (bit depth for the colour
// type, compression 0, filter 0, interlace 0 or 1).
//
// JPEG: the marker segments after SOI are walked up to the first frame header (SOF0..SOF15 other
// than DHT, JPG and DAC), skipping fill bytes, the stand-alone markers (TEM, RST0..RST7, SOI) and
// every other segment by its length. Bytes between segments that are not a marker, a stuffed zero,
// a scan or the end of the image before any frame header, a segment running past the end, a frame
// header whose length does not match its component count, and a zero width or height all give
// nothing.
std::optional<ImageDimensions> read_image_dimensions(std::span<const std::uint8_t> bytes);

}  // namespace tavrin::model
