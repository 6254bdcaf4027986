/*
 * Turns bytes into Base64 text three at a time, then handles a last group of one or two bytes.
 */
#include "base/base64.h"

namespace tavrin::base {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Every started group of three costs four characters: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    text += Alphabet[group >> 18 & 63];
    text += Alphabet[group >> 12 & 63];
    text += Alphabet[group >> 6 & 63];
    text += Alphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Absent bytes count as zero bits: a lone 0x4D gives indexes 19 and 16, hence "TQ==".
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
    text += Alphabet[group >> 18 & 63];
    text += Alphabet[group >> 12 & 63];
    text += rest == 2 ? Alphabet[group >> 6 & 63] : '=';
    text += '=';
  }
  return text;
}

}  // namespace tavrin::base
