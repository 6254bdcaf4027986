/*
 * Draws a test page into a raster and turns it into print-ready bytes. The cut mode picks the
 * paper; horizontal positions follow from the page width, while vertical ones are fixed rows, so
 * both papers share one layout. Later shapes paint over earlier ones, which is why the text comes
 * last. The finished page is encoded as PNG and sent through the same preparation as a photo, so a
 * print also exercises that path.
 */
#include "imaging/calibration_page.h"

#include <ctime>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "imaging/bitmap_font.h"
#include "imaging/png_codec.h"
#include "imaging/print_image.h"
#include "model/paper_size.h"

namespace tavrin::imaging {
namespace {

constexpr Rgb Black{0, 0, 0};
constexpr Rgb Pink{255, 46, 147};
constexpr Rgb Lime{198, 251, 35};
constexpr Rgb Grey{128, 128, 128};
constexpr Rgb NearBlack{12, 12, 14};

// Inclusive rectangle, as the page's layout is given.
void fill(Raster& page, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Rgb colour) {
  // fill_rect takes exclusive right and bottom edges, hence the + 1: x0 = x1 fills one column.
  fill_rect(page, x0, y0, x1 + 1, y1 + 1, colour);
}

// The paper the page is for, portrait: a 2x6 strip for the 2-strip cut, else 4x6. The layout below is
// drawn for their common height.
model::PaperPixels page_size(model::CutMode cut_mode) {
  const auto paper = cut_mode == model::CutMode::TwoStrip ? model::PaperSize::Strip2x6 : model::PaperSize::Print4x6;
  return model::pixels_at_300_dpi(paper).value();
}

std::string_view cut_mode_line(model::CutMode cut_mode) {
  switch (cut_mode) {
    case model::CutMode::TwoStrip: return "CUT MODE: 2X6 DUAL STRIP";
    case model::CutMode::FourBySix: return "CUT MODE: 4X6 FULL PRINT";
    // None leaves the switch for the final return, which also gives any value outside the
    // enumeration a text.
    case model::CutMode::None: break;
  }
  return "CUT MODE: NONE (DIRECT)";
}

// `upper` is UTF-8 and may hold marks the font lacks; those draw as empty cells beside the letter.
struct SpecialUpper {
  char32_t lower;
  std::string_view upper;
};

// The lower-case characters whose full upper-case mapping contains a letter A-Z (besides a-z).
constexpr std::array<SpecialUpper, 17> SpecialUppers{{
    {0x00DF, "SS"},
    {0x0131, "I"},
    {0x0149, "\u02BCN"},
    {0x017F, "S"},
    {0x01F0, "J\u030C"},
    {0x1E96, "H\u0331"},
    {0x1E97, "T\u0308"},
    {0x1E98, "W\u030A"},
    {0x1E99, "Y\u030A"},
    {0x1E9A, "A\u02BE"},
    {0xFB00, "FF"},
    {0xFB01, "FI"},
    {0xFB02, "FL"},
    {0xFB03, "FFI"},
    {0xFB04, "FFL"},
    {0xFB05, "ST"},
    {0xFB06, "ST"},
}};

std::string local_time_text() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  // localtime_r fills the caller's own struct, where localtime would share a static one between
  // threads.
  localtime_r(&now, &local);
  return fmt::format("{:%Y-%m-%d %H:%M:%S}", local);
}

}  // namespace

// The result can be longer than the input: "Straße" becomes "STRASSE".
std::string upper_case_for_font(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    if (c >= U'a' && c <= U'z') {
      out.push_back(static_cast<char>(c - (U'a' - U'A')));
      continue;
    }
    const auto* special =
        std::find_if(SpecialUppers.begin(), SpecialUppers.end(), [c](const SpecialUpper& s) { return s.lower == c; });
    if (special != SpecialUppers.end()) {
      out += special->upper;
    } else {
      // The original bytes are copied, not the decoded character, so an invalid byte passes
      // through unchanged instead of becoming U+FFFD.
      out += text.substr(start, pos - start);
    }
  }
  return out;
}

Raster draw_calibration_page(std::string_view printer_name, model::CutMode cut_mode, std::string_view time_text) {
  const model::PaperPixels size = page_size(cut_mode);
  const std::int64_t w = size.short_side;
  const std::int64_t h = size.long_side;
  Raster page = make_raster(size.short_side, size.long_side, White);

  fill(page, 0, 20, w - 1, 23, Black);
  // Rows 1776 to 1779 mirror rows 20 to 23 on a page 1800 rows high (1799 - 23 = 1776). The fixed
  // rows need changing if a paper of another height is added.
  fill(page, 0, 1776, w - 1, 1779, Black);
  fill(page, 20, 0, 23, h - 1, Black);
  fill(page, w - 24, 0, w - 21, h - 1, Black);

  fill(page, 20, 60, w - 21, 199, Pink);
  fill(page, 20, 200, w - 21, 219, Lime);

  constexpr std::array<Rgb, 7> Swatches{{{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, Black, Pink, Lime, Grey}};
  // Integer division leaves any remainder at the right. For a width of 600 the pitch is 540 / 7 =
  // 77, and each swatch is 73 pixels wide with a gap of 4.
  const std::int64_t pitch = (w - 60) / 7;
  for (std::int64_t i = 0; i < 7; ++i) {
    const std::int64_t x = 30 + i * pitch;
    fill(page, x, 260, x + pitch - 4 - 1, 349, Swatches[static_cast<std::size_t>(i)]);
  }

  const std::int64_t cell = (w - 60) / 16;
  for (std::int64_t i = 0; i < 16; ++i) {
    // Sixteen levels over 0 to 255 make steps of 17: cell 1 is 17, cell 7 is 119, cell 15 is 255.
    // The cells touch, so neighbouring greys can be compared directly.
    const float level = std::round(static_cast<float>(i) / 15.0F * 255.0F);
    const auto v = static_cast<std::uint8_t>(std::clamp(level, 0.0F, 255.0F));
    const std::int64_t x = 30 + i * cell;
    fill(page, x, 380, std::min(x + cell - 1, w - 21), 439, {v, v, v});
  }

  for (std::int64_t x = 40; x <= w - 41; ++x) {
    // Dashes of ten pixels: x from 40 to 49 gives 4, which is even, and is drawn; 50 to 59 gives 5
    // and is left blank.
    if ((x / 10) % 2 == 0) fill(page, x, 900, x, 901, Grey);
  }

  fill(page, 30, 1480, w - 31, 1679, NearBlack);
  for (std::int64_t y = 1520 - 12; y <= 1520 + 12; ++y) {
    for (std::int64_t x = 60 - 12; x <= 60 + 12; ++x) {
      // A filled disc of radius 12 around (60, 1520), since 144 is 12 squared; it sits left of the
      // text column at x = 90.
      if ((x - 60) * (x - 60) + (y - 1520) * (y - 1520) <= 144) fill(page, x, y, x, y, Lime);
    }
  }

  draw_text(page, "TAVRINPRINT ASSISTANT", 50, 110, 3, White);
  // At scale 2 a character takes 12 pixels, so on a page 600 wide 42 whole characters fit from x =
  // 90, which leaves 33 for the name after "PRINTER: ". The rest of a longer name is cut off at
  // the edge.
  draw_text(page, fmt::format("PRINTER: {}", upper_case_for_font(printer_name)), 90, 1510, 2, White);
  draw_text(page, fmt::format("TIME: {}", time_text), 90, 1550, 2, Lime);
  draw_text(page, cut_mode_line(cut_mode), 90, 1590, 2, Grey);
  return page;
}

Result<Bytes> render_test_pattern(std::string_view printer_name, model::CutMode cut_mode) {
  Raster page = draw_calibration_page(printer_name, cut_mode, local_time_text());
  auto png = encode_png(page);
  if (!png) return Err{fmt::format("Failed to generate test pattern PNG: {}", png.error())};
  // Without a cut the page was still drawn as 4x6, so it is prepared as 4x6 too. The footer keeps
  // saying NONE, because drawing received the mode unchanged.
  const auto sheet_mode = cut_mode == model::CutMode::TwoStrip ? model::CutMode::TwoStrip : model::CutMode::FourBySix;
  return prepare_print_image(*png, sheet_mode);
}

}  // namespace tavrin::imaging
