#pragma once

// The one UTF-8 decoder: every reader of outside text and every drawing of it builds on it, so that
// all agree on what well-formed UTF-8 is.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::base {

inline constexpr char32_t ReplacementCharacter = 0xFFFD;
inline constexpr std::string_view ReplacementCharacterUtf8 = "\xEF\xBF\xBD";

struct Utf8Sequence {
  std::optional<char32_t> code_point;  // nothing when the sequence is ill-formed
  // The bytes of the well-formed sequence, or of the ill-formed sequence's maximal subpart: the
  // longest prefix that could still begin a well-formed one, at least 1 (the Unicode rule for
  // replacing ill-formed input).
  std::size_t length = 0;
};

// Decodes the sequence starting at `at`, which must lie inside the text. Well-formed means no
// overlong forms, no surrogates and nothing above U+10FFFF.
Utf8Sequence decode_utf8(std::string_view text, std::size_t at);

// The bytes as UTF-8 text, each maximal ill-formed sequence replaced by U+FFFD, so that text from
// outside (form values, another program's output) never fails to read and never carries broken
// text further.
std::string lossy_utf8(std::string_view bytes);

}  // namespace tavrin::base
