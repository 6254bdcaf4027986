/*
 * Decodes one UTF-8 sequence at a time and builds lossy conversion on top of that. The lead byte
 * sets the length and the limits for the second byte, and a loop then checks and adds the
 * remaining bytes. Failures also report a length, so a caller can step past bad bytes.
 */
#include "base/utf8.h"

#include <cassert>
#include <cstdint>

namespace tavrin::base {

Utf8Sequence decode_utf8(std::string_view text, std::size_t at) {
  // Callers must check the position themselves, since assert disappears when NDEBUG is defined.
  assert(at < text.size());
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1};

  std::size_t length = 0;
  char32_t value = 0;
  // The bounds of the second byte are what rule out overlong forms, surrogates and values above
  // U+10FFFF; later bytes are plain continuation bytes.
  std::uint8_t second_low = 0x80;
  std::uint8_t second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0FU;
    if (lead == 0xE0) second_low = 0xA0;
    // ED A0 would begin the surrogates at U+D800; ED 9F BF is U+D7FF, the last value before them.
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07U;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return {std::nullopt, 1};
  }

  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= text.size()) return {std::nullopt, i};
    const std::uint8_t next = byte(at + i);
    const std::uint8_t low = i == 1 ? second_low : std::uint8_t{0x80};
    const std::uint8_t high = i == 1 ? second_high : std::uint8_t{0xBF};
    // The offending byte is not counted: E2 82 41 reports length 2, so 0x41 is decoded afresh as
    // "A".
    if (next < low || next > high) return {std::nullopt, i};
    // For E2 82 AC the value grows from 0x2 to 0x82 to 0x20AC.
    value = value << 6 | (next & 0x3FU);
  }
  return {value, length};
}

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  // Only a first estimate: one bad byte grows into the three bytes of the replacement character.
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const auto sequence = decode_utf8(bytes, at);
    text.append(sequence.code_point ? bytes.substr(at, sequence.length) : ReplacementCharacterUtf8);
    at += sequence.length;
  }
  return text;
}

}  // namespace tavrin::base
