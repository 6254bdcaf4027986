#pragma once

// The built-in 5x7 font of the calibration page: ( ) - . / 0-9 : A-Z.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "imaging/raster.h"

namespace tavrin::imaging {

// Five column bytes, left column first; bit r of a column (bit 0 = top) is the pixel in row r.
using Glyph = std::array<std::uint8_t, 5>;

// Lower-case a-z give the capital's glyph; characters outside the font give nothing.
std::optional<Glyph> glyph_for(char32_t c);

// Decodes the next character of UTF-8 text and advances `pos` past it. A byte that does not start a
// valid sequence counts as one character (U+FFFD), so every input is drawable and loops end.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Upper-case text in the built-in 5x7 font, each character 6 * scale pixels wide, top-left corner
// at (x, y). Lower-case a-z draw as capitals, characters without a glyph leave an empty cell, and
// pixels beyond the right or bottom edge are skipped.
void draw_text(Raster& raster, std::string_view text, std::uint32_t x, std::uint32_t y, std::uint32_t scale,
               Rgb colour);

}  // namespace tavrin::imaging
