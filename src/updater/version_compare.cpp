/*
 * Splits both texts at their dots, turns the pieces into numbers and lets the first unequal pair
 * decide, so "1.10" is above "1.9".
 */
#include "updater/version_compare.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace tavrin::updater {
namespace {

std::vector<std::string_view> version_pieces(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto dot = text.find('.');
    // Without a further dot, npos makes substr take the whole rest, so even an empty text yields
    // one empty piece.
    pieces.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return pieces;
    text.remove_prefix(dot + 1);
  }
}

std::uint32_t piece_value(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return 0;
  std::uint64_t value = 0;
  for (const char c : piece) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the 64-bit value from overflowing, however long the piece
    // is: 4294967296 is already refused at its last digit.
    if (value > std::numeric_limits<std::uint32_t>::max()) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

VersionOrder compare_versions(std::string_view a, std::string_view b) {
  const auto left = version_pieces(a);
  const auto right = version_pieces(b);
  const auto count = std::max(left.size(), right.size());
  for (std::size_t i = 0; i < count; ++i) {
    const auto l = i < left.size() ? piece_value(left[i]) : 0U;
    const auto r = i < right.size() ? piece_value(right[i]) : 0U;
    if (l != r) return l < r ? VersionOrder::Less : VersionOrder::Greater;
  }
  return VersionOrder::Equal;
}

}  // namespace tavrin::updater
