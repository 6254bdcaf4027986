/*
 * Trims, folds and validates text. Trimming and validation advance by the lengths that decode_utf8
 * reports, while the two case helpers go byte by byte and change ASCII letters only. Nothing here
 * keeps state between calls.
 */
#include "base/text.h"

#include <array>

#include "base/utf8.h"

namespace tavrin::base {
namespace {

// None of these needs more than three UTF-8 bytes, which is the limit white_space_before searches
// to.
constexpr std::array<char32_t, 19> WideWhiteSpace{0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
                                                  0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                                                  0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

bool is_white_space(char32_t c) {
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return true;
  for (auto w : WideWhiteSpace) {
    if (w == c) return true;
  }
  return false;
}

// Length of the white-space character starting at i, or 0 when none starts there.
std::size_t white_space_at(std::string_view text, std::size_t i) {
  // Ill-formed bytes have no code point, so they count as text and stop the trimming.
  const auto sequence = decode_utf8(text, i);
  return sequence.code_point && is_white_space(*sequence.code_point) ? sequence.length : 0;
}

// Length of the white-space character that ends just before `end`, or 0.
std::size_t white_space_before(std::string_view text, std::size_t end) {
  for (std::size_t length = 1; length <= 3 && length <= end; ++length) {
    // The character must reach exactly to `end`. For C2 A0 (U+00A0), length 1 sees a stray A0 and
    // fails, then length 2 matches.
    if (white_space_at(text, end - length) == length) return length;
  }
  return 0;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto length = white_space_at(text, begin);
    if (length == 0) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    auto length = white_space_before(text, end);
    // Keeps `end` from dropping below `begin`, which would wrap the unsigned subtraction in the
    // return.
    if (length == 0 || end - length < begin) break;
    end -= length;
  }
  // This is a view into the caller's buffer and must not outlive it; all-blank text gives an empty
  // view.
  return text.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (auto& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  // Folding ASCII letters never changes the byte count, so texts of different sizes cannot match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto sequence = decode_utf8(bytes, i);
    if (!sequence.code_point) return false;
    // The length is at least 1 for decoded input, so the loop always ends.
    i += sequence.length;
  }
  return true;
}

}  // namespace tavrin::base
