/*
 * Turns texts and image sizes into PaperSize codes, and codes back into texts, labels, pixel sizes
 * and media names. Texts, labels and pixel sizes are looked up through paper_of in the constant
 * Papers table, where a code is its own row index. An encoded image goes through
 * read_image_dimensions to paper_size_from_dimensions, which tries an exact pixel match before it
 * falls back to the nearest aspect ratio. Text is normalised and then compared with Aliases.
 * Nothing here keeps mutable state, so calls may come in any order.
 */
#include "model/paper_size.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "base/text.h"
#include "model/image_header.h"

namespace tavrin::model {
namespace {

// A new code needs this count raised and a row at its own index. A row left out at the end would
// be value-initialised with size 0 and fail the static_assert below.
constexpr std::size_t CodeCount = 15;  // Auto..Undetermined

constexpr std::size_t index_of(PaperSize size) { return static_cast<std::size_t>(size); }

struct Paper {
  PaperSize size;
  std::string_view canonical_text;  // empty where a code has no text
  std::string_view label;
  std::string_view long_label;
  PaperPixels pixels;  // zero for the codes that name no paper
};

// Indexed by code.
constexpr std::array<Paper, CodeCount> Papers{{
    {PaperSize::Auto, "", "Auto (Accept All Sizes)", "", {}},
    {PaperSize::Strip2x6, "2x6", "2x6 Single Strip", "2x6 (Single Strip)", {600, 1800}},
    {PaperSize::Strip2x8, "2x8", "2x8 Tall Strip", "2x8 (Tall Strip)", {600, 2400}},
    {PaperSize::Print4x6, "4x6", "4R (4x6)", "4R (4x6 / Double Strip)", {1200, 1800}},
    {PaperSize::Print3R, "3r", "3R (3.5x5)", "3R (3.5x5)", {1050, 1500}},
    {PaperSize::Print5x7, "5x7", "5R (5x7)", "5R (5x7)", {1500, 2100}},
    {PaperSize::Print6x8, "6x8", "6R (6x8)", "6R (6x8)", {1800, 2400}},
    {PaperSize::Print8x10, "8x10", "8R (8x10)", "8R (8x10)", {2400, 3000}},
    {PaperSize::A4, "a4", "A4", "A4 (ISO Paper)", {2480, 3508}},
    {PaperSize::Square, "square", "Square 1:1", "Square (1:1)", {1200, 1200}},
    {PaperSize::PolaroidMini, "polaroid-mini", "Instax Mini", "Instax (Mini)", {638, 1016}},
    {PaperSize::PolaroidSquare, "polaroid-square", "Instax Square", "Instax (Square)", {850, 1016}},
    {PaperSize::PolaroidClassic, "polaroid-classic", "Polaroid Classic", "Polaroid (Classic)", {1040, 1275}},
    {PaperSize::Ratio16x9, "16:9", "Story / Screen 9:16", "Story / Screen (9:16)", {1080, 1920}},
    {PaperSize::Undetermined, "", "", "", {}},
}};

// The standard media names (IPP/PWG) of the sizes that have one, for a print spooler that takes the
// paper by name; a size left out prints on whatever the queue has as its default.
struct MediaName {
  PaperSize size;
  std::string_view name;
};
// Not indexed by code: standard_media_name searches it from the top, so the row order is free.
constexpr std::array<MediaName, 5> MediaNames{{
    {PaperSize::Print4x6, "na_index-4x6_4x6in"},
    {PaperSize::Print3R, "oe_photo-l_3.5x5in"},
    {PaperSize::Print5x7, "na_5x7_5x7in"},
    {PaperSize::Print8x10, "na_govt-letter_8x10in"},
    {PaperSize::A4, "iso_a4_210x297mm"},
}};

// Row 3 must hold Print4x6, whose code is 3, and so on, because paper_of and the nearest-shape
// walk index Papers without looking at the size field.
constexpr bool is_indexed_by_code() {
  for (std::size_t i = 0; i < Papers.size(); ++i) {
    if (index_of(Papers[i].size) != i) return false;
  }
  return true;
}
static_assert(is_indexed_by_code());

// Gives null for a value cast from outside the enum, such as 15, so that the accessors below
// return an empty result instead of reading past the table.
const Paper* paper_of(PaperSize size) {
  const auto index = index_of(size);
  return index < Papers.size() ? &Papers[index] : nullptr;
}

// The common 1080-pixel square picture counts as square paper too, though it is smaller than the print.
constexpr PaperPixels SquareScreenPixels{1080, 1080};

// Every normalised text the parser recognises. Any text not listed here also parses to Auto; the
// accept-all words are listed so that the table reads as the complete set of known texts.
constexpr std::array<std::pair<std::string_view, PaperSize>, 76> Aliases{{
    {"auto", PaperSize::Auto},
    {"all", PaperSize::Auto},
    {"any", PaperSize::Auto},
    {"accept-all", PaperSize::Auto},
    {"accept-all-sizes", PaperSize::Auto},
    {"2x6", PaperSize::Strip2x6},
    {"strip-2x6", PaperSize::Strip2x6},
    {"2x6-strip", PaperSize::Strip2x6},
    {"single-strip", PaperSize::Strip2x6},
    {"2x6(single-strip)", PaperSize::Strip2x6},
    {"2x8", PaperSize::Strip2x8},
    {"strip-2x8", PaperSize::Strip2x8},
    {"2x8-strip", PaperSize::Strip2x8},
    {"tall-strip", PaperSize::Strip2x8},
    {"2x8(tall-strip)", PaperSize::Strip2x8},
    {"4r", PaperSize::Print4x6},
    {"4x6", PaperSize::Print4x6},
    {"6x4", PaperSize::Print4x6},
    {"4r-portrait", PaperSize::Print4x6},
    {"4r-landscape", PaperSize::Print4x6},
    {"double-strip", PaperSize::Print4x6},
    {"4r(landscape)", PaperSize::Print4x6},
    {"4r-double-strip", PaperSize::Print4x6},
    {"4r(double-strip)", PaperSize::Print4x6},
    {"3r", PaperSize::Print3R},
    {"3.5x5", PaperSize::Print3R},
    {"3r-portrait", PaperSize::Print3R},
    {"3r-landscape", PaperSize::Print3R},
    {"3r(portrait)", PaperSize::Print3R},
    {"5r", PaperSize::Print5x7},
    {"5x7", PaperSize::Print5x7},
    {"7x5", PaperSize::Print5x7},
    {"5r-portrait", PaperSize::Print5x7},
    {"5r-landscape", PaperSize::Print5x7},
    {"5r(portrait)", PaperSize::Print5x7},
    {"6r", PaperSize::Print6x8},
    {"6x8", PaperSize::Print6x8},
    {"8x6", PaperSize::Print6x8},
    {"6r-portrait", PaperSize::Print6x8},
    {"6r-landscape", PaperSize::Print6x8},
    {"6r(portrait)", PaperSize::Print6x8},
    {"8r", PaperSize::Print8x10},
    {"8x10", PaperSize::Print8x10},
    {"10x8", PaperSize::Print8x10},
    {"8r-portrait", PaperSize::Print8x10},
    {"8r-landscape", PaperSize::Print8x10},
    {"8r(portrait)", PaperSize::Print8x10},
    {"a4", PaperSize::A4},
    {"a4-iso", PaperSize::A4},
    {"iso-a4", PaperSize::A4},
    {"a4-portrait", PaperSize::A4},
    {"a4-landscape", PaperSize::A4},
    {"a4(iso-paper)", PaperSize::A4},
    {"a4(landscape-paper)", PaperSize::A4},
    {"1:1", PaperSize::Square},
    {"1-1", PaperSize::Square},
    {"4x4", PaperSize::Square},
    {"square", PaperSize::Square},
    {"square-1-1", PaperSize::Square},
    {"square(1:1)", PaperSize::Square},
    {"instax-mini", PaperSize::PolaroidMini},
    {"instax(mini)", PaperSize::PolaroidMini},
    {"polaroid-mini", PaperSize::PolaroidMini},
    {"instax-square", PaperSize::PolaroidSquare},
    {"instax(square)", PaperSize::PolaroidSquare},
    {"polaroid-square", PaperSize::PolaroidSquare},
    {"polaroid", PaperSize::PolaroidClassic},
    {"polaroid-600", PaperSize::PolaroidClassic},
    {"polaroid-classic", PaperSize::PolaroidClassic},
    {"polaroid(classic)", PaperSize::PolaroidClassic},
    {"16:9", PaperSize::Ratio16x9},
    {"9:16", PaperSize::Ratio16x9},
    {"story-9-16", PaperSize::Ratio16x9},
    {"screen-16-9", PaperSize::Ratio16x9},
    {"story(9:16)", PaperSize::Ratio16x9},
    {"screen(16:9)", PaperSize::Ratio16x9},
}};

// Images of no exact paper size take the paper of the nearest shape, walked in this order: on an
// equal distance the earlier entry wins.
constexpr std::array<PaperSize, 13> NearestShapeOrder{
    PaperSize::Strip2x8,     PaperSize::Strip2x6,        PaperSize::Ratio16x9,
    PaperSize::PolaroidMini, PaperSize::Print4x6,        PaperSize::Print3R,
    PaperSize::A4,           PaperSize::Print5x7,        PaperSize::Print6x8,
    PaperSize::Print8x10,    PaperSize::PolaroidClassic, PaperSize::PolaroidSquare,
    PaperSize::Square,
};

// Compared with the difference between two short/long ratios, not with pixels. 4x6 has 0.667, so
// it is a candidate for ratios from about 0.587 to 0.747, unless another paper is nearer.
constexpr double RatioTolerance = 0.08;  // inclusive

// Trims first, so that outer blanks do not become hyphens, then lowers ASCII letters and turns
// each space or underscore into one hyphen: " Strip_2x6 " gives "strip-2x6". Runs are not
// collapsed. An entry in Aliases has to be written in this normalised form, or it can never match.
std::string normalise(std::string_view text) {
  auto normalised = base::ascii_lower(base::trim_unicode_whitespace(text));
  for (auto& c : normalised) {
    if (c == '_' || c == ' ') c = '-';
  }
  return normalised;
}

bool is_exactly(PaperPixels pixels, std::uint32_t short_side, std::uint32_t long_side) {
  return pixels.short_side == short_side && pixels.long_side == long_side;
}

// 1 for a square and smaller the longer the paper is. long_side must not be zero.
double shape_of(PaperPixels pixels) {
  return static_cast<double>(pixels.short_side) / static_cast<double>(pixels.long_side);
}

}  // namespace

PaperSize parse_paper_size(std::string_view text) {
  const auto normalised = normalise(text);
  // The whole text has to match, not just its start.
  for (const auto& [alias, size] : Aliases) {
    if (alias == normalised) return size;
  }
  return PaperSize::Auto;
}

PaperSize paper_size_from_dimensions(std::uint32_t width, std::uint32_t height) {
  // Besides guarding the division below, this keeps the zero-pixel rows of Papers (Auto and
  // Undetermined) from counting as an exact match.
  if (width == 0 || height == 0) return PaperSize::Undetermined;
  // Ordering the sides makes portrait and landscape equal: 1800 x 1200 becomes 1200 by 1800 and
  // matches Print4x6.
  const auto short_side = width < height ? width : height;
  const auto long_side = width < height ? height : width;
  for (const auto& paper : Papers) {
    if (is_exactly(paper.pixels, short_side, long_side)) return paper.size;
  }
  if (is_exactly(SquareScreenPixels, short_side, long_side)) return PaperSize::Square;

  // Reached when no exact size fits. 4000 x 3000 gives 0.75, the shape of 6x8. 900 x 2000 gives
  // 0.45, about 0.117 from 2x6 and 0.113 from 16:9; both exceed the tolerance, so the result is
  // Undetermined.
  const double ratio = static_cast<double>(short_side) / static_cast<double>(long_side);
  std::optional<PaperSize> best;
  double best_distance = 0.0;
  for (const auto size : NearestShapeOrder) {
    // Every size in NearestShapeOrder needs pixels in Papers. For a zero row 0/0 is NaN, which is
    // not greater than the tolerance and, if reached first, would become a best that no later
    // distance can beat.
    const double distance = std::abs(shape_of(Papers[index_of(size)].pixels) - ratio);
    if (distance > RatioTolerance) continue;
    if (!best || distance < best_distance) {
      best = size;
      best_distance = distance;
    }
  }
  return best.value_or(PaperSize::Undetermined);
}

// Undetermined covers both an unreadable header and a readable size that fits no paper; the caller
// cannot tell the two apart.
PaperSize paper_size_from_image(std::span<const std::uint8_t> bytes) {
  const auto dimensions = read_image_dimensions(bytes);
  if (!dimensions) return PaperSize::Undetermined;
  return paper_size_from_dimensions(dimensions->width, dimensions->height);
}

// The view refers to a string literal in Papers, so it stays valid for the life of the program;
// the same holds for the labels.
std::string_view canonical_text(PaperSize size) {
  const auto* paper = paper_of(size);
  return paper ? paper->canonical_text : std::string_view{};
}

std::string_view label(PaperSize size) {
  const auto* paper = paper_of(size);
  return paper ? paper->label : std::string_view{};
}

std::string_view long_label(PaperSize size) {
  const auto* paper = paper_of(size);
  return paper ? paper->long_label : std::string_view{};
}

std::optional<PaperPixels> pixels_at_300_dpi(PaperSize size) {
  const auto* paper = paper_of(size);
  // A zero long side marks a row that names no paper, so the caller gets nothing rather than a 0 x
  // 0 size.
  if (!paper || paper->pixels.long_side == 0) return std::nullopt;
  return paper->pixels;
}

std::optional<std::string_view> standard_media_name(PaperSize size) {
  for (const auto& media : MediaNames) {
    if (media.size == size) return media.name;
  }
  return std::nullopt;
}

}  // namespace tavrin::model
