#pragma once

// Photos that say which upload they were after printing: each is one solid colour, picked from a
// grid far enough apart that a JPEG round trip and the enlargement for print cannot confuse two.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tavrin::testing {

inline constexpr std::uint32_t PhotoMarks = 100;

// Writes photo number `mark` (below PhotoMarks) as a JPEG of the given size.
std::filesystem::path write_photo(const std::filesystem::path& folder, std::uint32_t mark, std::uint32_t width,
                                  std::uint32_t height);

struct PrintedPhoto {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::uint32_t> mark;  // nothing when the centre's colour is no photo's
};

// Decodes what a queue received for one job; nothing when it is no JPEG.
std::optional<PrintedPhoto> read_printed(const std::vector<std::uint8_t>& bytes);

}  // namespace tavrin::testing
