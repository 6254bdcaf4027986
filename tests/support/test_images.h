#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tavrin::testing {

inline std::uint32_t png_crc(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The start of a PNG (signature and header chunk) declaring the given size: enough for anything
// that reads only the header, not for a decoder.
inline std::vector<std::uint8_t> png_header(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
  auto put32 = [&bytes](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  const std::size_t chunk_start = bytes.size();
  for (char c : std::string_view("IHDR")) bytes.push_back(static_cast<std::uint8_t>(c));
  put32(width);
  put32(height);
  bytes.insert(bytes.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
  put32(png_crc(bytes.data() + chunk_start, bytes.size() - chunk_start));
  return bytes;
}

}  // namespace tavrin::testing
