#pragma once

#include <string_view>

namespace tavrin::updater {

enum class VersionOrder { Less, Equal, Greater };

// Compares two dotted version texts piece by piece. Leading lower-case "v"s are dropped; a piece
// that is not an optional "+" and decimal digits worth at most 4294967295 counts as 0, and a
// missing piece as 0, so "1.2" equals "1.2.0" and "1.2.3-beta" is below "1.2.3".
VersionOrder compare_versions(std::string_view a, std::string_view b);

}  // namespace tavrin::updater
