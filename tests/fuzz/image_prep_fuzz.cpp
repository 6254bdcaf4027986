// Feeds arbitrary bytes through the whole preparation of an upload: header read, decode, raise,
// scale and shift or the two-strip sheet, and the JPEG encode.
//
// Input layout: one byte of options (bits 0-1 the cut mode, bits 2-4 which of scale, x and y are
// given, bit 5 whether the resolution step also runs on its own), three little-endian floats
// (scale, x_offset, y_offset; any bit pattern, NaN included), then the image.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "imaging/print_image.h"
#include "model/enums.h"

namespace {

constexpr std::size_t OptionBytes = 13;

std::optional<float> float_at(const std::uint8_t* data, bool present) {
  if (!present) return std::nullopt;
  float value = 0.0F;
  std::memcpy(&value, data, sizeof value);
  return value;
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the entry point libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrin::imaging;
  if (size < OptionBytes) return 0;
  const std::uint8_t options = data[0];
  const auto cut_mode = static_cast<tavrin::model::CutMode>((options & 3U) % 3U);
  const ScaleOffset placement{float_at(data + 1, (options & 4U) != 0), float_at(data + 5, (options & 8U) != 0),
                              float_at(data + 9, (options & 16U) != 0)};
  const std::span<const std::uint8_t> image(data + OptionBytes, size - OptionBytes);

  const auto prepared = prepare_print_image(image, cut_mode, placement);
  if (prepared && (prepared->size() < 4 || (*prepared)[0] != 0xFF || (*prepared)[1] != 0xD8)) __builtin_trap();

  if ((options & 32U) != 0) {
    const Bytes original(image.begin(), image.end());
    const auto raised = ensure_print_resolution(original, cut_mode);
    // Either the input itself or a JPEG; and a failure to raise stops the preparation too.
    if (raised && *raised != original && (raised->size() < 3 || (*raised)[0] != 0xFF || (*raised)[1] != 0xD8)) {
      __builtin_trap();
    }
    if (!raised && prepared) __builtin_trap();
  }
  return 0;
}
