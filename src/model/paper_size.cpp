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

constexpr std::size_t CodeCount = 15;  // Auto..Undetermined

constexpr std::size_t index_of(PaperSize size) { return static_cast<std::size_t>(size); }

// Indexed by code; empty where a code has no text.
constexpr std::array<std::string_view, CodeCount> CanonicalTexts{
    "",
    "2x6",
    "2x8",
    "4x6",
    "3r",
    "5x7",
    "6x8",
    "8x10",
    "a4",
    "square",
    "polaroid-mini",
    "polaroid-square",
    "polaroid-classic",
    "16:9",
    "",
};

constexpr std::array<std::string_view, CodeCount> Labels{
    "Auto (Accept All Sizes)",
    "2x6 Single Strip",
    "2x8 Tall Strip",
    "4R (4x6)",
    "3R (3.5x5)",
    "5R (5x7)",
    "6R (6x8)",
    "8R (8x10)",
    "A4",
    "Square 1:1",
    "Instax Mini",
    "Instax Square",
    "Polaroid Classic",
    "Story / Screen 9:16",
    "",
};

constexpr std::array<std::string_view, CodeCount> LongLabels{
    "",
    "2x6 (Single Strip)",
    "2x8 (Tall Strip)",
    "4R (4x6 / Double Strip)",
    "3R (3.5x5)",
    "5R (5x7)",
    "6R (6x8)",
    "8R (8x10)",
    "A4 (ISO Paper)",
    "Square (1:1)",
    "Instax (Mini)",
    "Instax (Square)",
    "Polaroid (Classic)",
    "Story / Screen (9:16)",
    "",
};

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

struct ExactSize {
  std::uint32_t short_side;
  std::uint32_t long_side;
  PaperSize size;
};

// The 300-DPI pixel sizes, short side first, plus the second square size.
constexpr std::array<ExactSize, 14> ExactSizes{{
    {600, 1800, PaperSize::Strip2x6},
    {600, 2400, PaperSize::Strip2x8},
    {1200, 1800, PaperSize::Print4x6},
    {1050, 1500, PaperSize::Print3R},
    {1500, 2100, PaperSize::Print5x7},
    {1800, 2400, PaperSize::Print6x8},
    {2400, 3000, PaperSize::Print8x10},
    {2480, 3508, PaperSize::A4},
    {1200, 1200, PaperSize::Square},
    {1080, 1080, PaperSize::Square},
    {638, 1016, PaperSize::PolaroidMini},
    {850, 1016, PaperSize::PolaroidSquare},
    {1040, 1275, PaperSize::PolaroidClassic},
    {1080, 1920, PaperSize::Ratio16x9},
}};

struct ReferenceRatio {
  double ratio;
  PaperSize size;
};

// Walked in this order: on an equal distance the earlier entry wins.
constexpr std::array<ReferenceRatio, 13> ReferenceRatios{{
    {600.0 / 2400.0, PaperSize::Strip2x8},
    {600.0 / 1800.0, PaperSize::Strip2x6},
    {1080.0 / 1920.0, PaperSize::Ratio16x9},
    {638.0 / 1016.0, PaperSize::PolaroidMini},
    {1200.0 / 1800.0, PaperSize::Print4x6},
    {1050.0 / 1500.0, PaperSize::Print3R},
    {2480.0 / 3508.0, PaperSize::A4},
    {1500.0 / 2100.0, PaperSize::Print5x7},
    {1800.0 / 2400.0, PaperSize::Print6x8},
    {2400.0 / 3000.0, PaperSize::Print8x10},
    {1040.0 / 1275.0, PaperSize::PolaroidClassic},
    {850.0 / 1016.0, PaperSize::PolaroidSquare},
    {1200.0 / 1200.0, PaperSize::Square},
}};

constexpr double RatioTolerance = 0.08;  // inclusive

std::string normalise(std::string_view text) {
  auto normalised = base::ascii_lower(base::trim_unicode_whitespace(text));
  for (auto& c : normalised) {
    if (c == '_' || c == ' ') c = '-';
  }
  return normalised;
}

std::string_view text_at(const std::array<std::string_view, CodeCount>& table, PaperSize size) {
  const auto index = index_of(size);
  return index < table.size() ? table[index] : std::string_view{};
}

}  // namespace

PaperSize parse_paper_size(std::string_view text) {
  const auto normalised = normalise(text);
  for (const auto& [alias, size] : Aliases) {
    if (alias == normalised) return size;
  }
  return PaperSize::Auto;
}

PaperSize paper_size_from_dimensions(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return PaperSize::Undetermined;
  const auto short_side = width < height ? width : height;
  const auto long_side = width < height ? height : width;
  for (const auto& exact : ExactSizes) {
    if (exact.short_side == short_side && exact.long_side == long_side) return exact.size;
  }

  const double ratio = static_cast<double>(short_side) / static_cast<double>(long_side);
  std::optional<ReferenceRatio> best;
  double best_distance = 0.0;
  for (const auto& reference : ReferenceRatios) {
    const double distance = std::abs(reference.ratio - ratio);
    if (distance > RatioTolerance) continue;
    if (!best || distance < best_distance) {
      best = reference;
      best_distance = distance;
    }
  }
  return best ? best->size : PaperSize::Undetermined;
}

PaperSize paper_size_from_image(std::span<const std::uint8_t> bytes) {
  const auto dimensions = read_image_dimensions(bytes);
  if (!dimensions) return PaperSize::Undetermined;
  return paper_size_from_dimensions(dimensions->width, dimensions->height);
}

std::string_view canonical_text(PaperSize size) { return text_at(CanonicalTexts, size); }

std::string_view label(PaperSize size) { return text_at(Labels, size); }

std::string_view long_label(PaperSize size) { return text_at(LongLabels, size); }

}  // namespace tavrin::model
