#include "platform/window_centring.h"

#include <cstdint>

namespace tavrin::platform {

std::optional<WindowPosition> centred_position(const WindowRect& window, const WindowRect& over) {
  if (window.width < MinCentredSide || window.height < MinCentredSide) return std::nullopt;
  // 64-bit sums so that no rectangle overflows; the halves truncate toward zero.
  const std::int64_t x = std::int64_t{over.x} + (std::int64_t{over.width} - window.width) / 2;
  const std::int64_t y = std::int64_t{over.y} + (std::int64_t{over.height} - window.height) / 2;
  return WindowPosition{static_cast<int>(x), static_cast<int>(y)};
}

}  // namespace tavrin::platform
