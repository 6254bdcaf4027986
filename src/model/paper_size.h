#pragma once

// The closed set of print sizes the bridge understands: their texts, labels and pixel sizes at
// 300 DPI, and the classification of an image by its pixel size. The codes are fixed: the table is
// indexed by them.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tavrin::model {

enum class PaperSize : std::uint8_t {
  Auto = 0,  // accepts every size
  Strip2x6 = 1,
  Strip2x8 = 2,
  Print4x6 = 3,
  Print3R = 4,
  Print5x7 = 5,
  Print6x8 = 6,
  Print8x10 = 7,
  A4 = 8,
  Square = 9,
  PolaroidMini = 10,
  PolaroidSquare = 11,
  PolaroidClassic = 12,
  Ratio16x9 = 13,
  Undetermined = 14,  // an image whose size cannot be read or matches no paper; routed like Auto
};

// A paper's pixel size at 300 DPI, short side first.
struct PaperPixels {
  std::uint32_t short_side = 0;
  std::uint32_t long_side = 0;
};

// Any text to a code from Auto to Ratio16x9; unrecognised text gives Auto, never Undetermined.
PaperSize parse_paper_size(std::string_view text);

// Symmetric in its arguments; never Auto.
PaperSize paper_size_from_dimensions(std::uint32_t width, std::uint32_t height);

// Reads only the PNG or JPEG header of an encoded image; every failure gives Undetermined.
PaperSize paper_size_from_image(std::span<const std::uint8_t> bytes);

// Canonical text of Strip2x6..Ratio16x9 ("2x6", "3r", "16:9"); empty for Auto and Undetermined.
std::string_view canonical_text(PaperSize size);

// Label of Auto..Ratio16x9 ("4R (4x6)"); empty for Undetermined.
std::string_view label(PaperSize size);

// Long label of Strip2x6..Ratio16x9 ("4R (4x6 / Double Strip)"); empty for Auto and Undetermined.
std::string_view long_label(PaperSize size);

// Pixel size of Strip2x6..Ratio16x9 at 300 DPI (4x6 is 1200 x 1800); nothing for Auto and Undetermined.
std::optional<PaperPixels> pixels_at_300_dpi(PaperSize size);

// The standard media name of the size ("na_index-4x6_4x6in" for 4x6, "iso_a4_210x297mm" for A4);
// nothing for the sizes without one (strips, squares, instant film, 16:9, Auto, Undetermined).
std::optional<std::string_view> standard_media_name(PaperSize size);

}  // namespace tavrin::model
