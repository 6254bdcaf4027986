/*
 * Works out the enlargement a photo needs for 300 DPI and whether it counts as one tall strip.
 * raised_size takes its target from minimum_print_size and compares short side with short side and
 * long with long, so orientation does not matter there. is_two_strip goes by height over width
 * instead, so a wide image fails it.
 */
#include "imaging/print_size.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrin::imaging {
namespace {

// Single precision throughout, so that sizes agree with the other parts of the system.
std::uint32_t round_saturating(float value) {
  // Written as a negation so that NaN saturates too; casting a float of 2^32 or more would be
  // undefined.
  if (!(value < 4294967296.0F)) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(std::round(value));
}

float ratio(std::uint32_t numerator, std::uint32_t denominator) {
  return static_cast<float>(numerator) / static_cast<float>(denominator);
}

}  // namespace

MinimumSize minimum_print_size(PixelSize size, model::CutMode cut_mode) {
  const auto paper = model::paper_size_from_dimensions(size.width, size.height);
  if (auto pixels = model::pixels_at_300_dpi(paper)) return *pixels;
  const std::uint32_t short_side = std::min(size.width, size.height);
  const std::uint32_t long_side = std::max(size.width, size.height);
  const bool strip_shaped = cut_mode == model::CutMode::TwoStrip || ratio(long_side, short_side) >= TwoStripRatio;
  return model::pixels_at_300_dpi(strip_shaped ? model::PaperSize::Strip2x6 : model::PaperSize::Print4x6).value();
}

std::optional<PixelSize> raised_size(PixelSize size, model::CutMode cut_mode) {
  const MinimumSize minimum = minimum_print_size(size, cut_mode);
  const std::uint32_t short_side = std::min(size.width, size.height);
  const std::uint32_t long_side = std::max(size.width, size.height);
  if (short_side >= minimum.short_side && long_side >= minimum.long_side) return std::nullopt;
  // The larger factor brings both sides up to the minimum: if that is 1200 x 1800, a 600 x 1200
  // image needs 2.0 and 1.5, and becomes 1200 x 2400.
  const float factor = std::max(ratio(minimum.short_side, short_side), ratio(minimum.long_side, long_side));
  return PixelSize{std::max(size.width, round_saturating(static_cast<float>(size.width) * factor)),
                   std::max(size.height, round_saturating(static_cast<float>(size.height) * factor))};
}

bool is_two_strip(PixelSize size, model::CutMode cut_mode) {
  return cut_mode == model::CutMode::TwoStrip && size.width != 0 && ratio(size.height, size.width) >= TwoStripRatio;
}

}  // namespace tavrin::imaging
