/*
 * Hides a number in the colour of a JPEG and finds it again in what was printed. Red carries the
 * units digit and green the tens, while blue stays fixed; reading samples only the centre pixel,
 * so the picture may have been resized in between. Both directions share the same base and step
 * and must change together.
 */
#include "e2e/photos.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "imaging/jpeg_codec.h"
#include "imaging/raster.h"

namespace tavrin::testing {

namespace {

// Digit 9 gives 20 + 9 * 23 = 227, still within a byte.
constexpr std::uint8_t Step = 23;
constexpr std::uint8_t Base = 20;

imaging::Rgb colour_of(std::uint32_t mark) {
  return {static_cast<std::uint8_t>(Base + (mark % 10) * Step), static_cast<std::uint8_t>(Base + (mark / 10) * Step),
          128};
}

// Rounds to the nearest digit, then accepts a deviation of at most 7: 70 gives digit 2 (exactly
// 66), while 55 is 11 away from 66 and gives nothing.
std::optional<std::uint32_t> channel_index(std::uint8_t value) {
  const int index = (value - Base + Step / 2) / Step;
  if (index < 0 || index > 9 || std::abs(value - (Base + index * Step)) > Step / 3) return std::nullopt;
  return static_cast<std::uint32_t>(index);
}

}  // namespace

std::filesystem::path write_photo(const std::filesystem::path& folder, std::uint32_t mark, std::uint32_t width,
                                  std::uint32_t height) {
  auto path = folder / ("photo-" + std::to_string(mark) + ".jpg");
  const auto jpeg = imaging::encode_jpeg(imaging::make_raster(width, height, colour_of(mark)), 95);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(jpeg->data()),  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
            static_cast<std::streamsize>(jpeg->size()));
  return path;
}

std::optional<PrintedPhoto> read_printed(const std::vector<std::uint8_t>& bytes) {
  const auto picture = imaging::decode_jpeg(bytes);
  if (!picture) return std::nullopt;
  PrintedPhoto printed{picture->width, picture->height, std::nullopt};
  const auto centre = picture->at(picture->width / 2, picture->height / 2);
  const auto low = channel_index(centre.r);
  const auto high = channel_index(centre.g);
  if (low && high) printed.mark = *high * 10 + *low;
  return printed;
}

}  // namespace tavrin::testing
