#pragma once

// Small text helpers shared by the readers of operator and booth input.

#include <string>
#include <string_view>

namespace tavrin::base {

// Removes leading and trailing Unicode White_Space (ASCII blanks and controls 9..13, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) from UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view text);

// Lower-cases the ASCII letters A..Z; every other byte stays.
//
// Callers that lower-case in order to compare with ASCII words ("out", "jam", "indonesian") get the
// same answer as full Unicode lower-casing: no non-ASCII character lower-cases to one of the ASCII
// letters those words use (the only ones that lower-case to ASCII are U+0130 and U+212A, to "i" plus
// a combining mark and to "k").
std::string ascii_lower(std::string_view text);

// Whether bytes handed over from outside (environment values, files other programs wrote) are
// well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// True when the two texts are equal ignoring the case of ASCII letters.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace tavrin::base
