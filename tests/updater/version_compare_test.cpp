/*
 * Pins down how compare_versions orders two version strings, including malformed ones, through one
 * table of pairs and expected results.
 */
#include "updater/version_compare.h"

#include <gtest/gtest.h>

namespace tavrin::updater {
namespace {

TEST(CompareVersions, FollowsThePieceRules) {
  struct Case {
    const char* a = nullptr;
    const char* b = nullptr;
    VersionOrder expected = VersionOrder::Equal;
  };
  // Pieces compare as numbers, so 1.10 is above 1.9, and absent pieces count as 0. A piece that
  // doesn't parse also counts as 0: "3-beta" ranks below 3, and 4294967296, one past the 32-bit
  // maximum, equals a missing piece. Leading lowercase v's are dropped, but "V2" becomes 0.
  const Case cases[] = {
      {"0.1.0", "0.2.0", VersionOrder::Less},
      {"v1.2", "1.2.0", VersionOrder::Equal},
      {"vv1.2", "1.2", VersionOrder::Equal},
      {"1.10", "1.9", VersionOrder::Greater},
      {"1.2.3", "1.2.3.1", VersionOrder::Less},
      {"1.2.03", "1.2.3", VersionOrder::Equal},
      {"+1.0", "1.0", VersionOrder::Equal},
      {"1.2.3-beta", "1.2.3", VersionOrder::Less},
      {"V2.0", "1.0", VersionOrder::Less},
      {"1.0", "1.0.4294967296", VersionOrder::Equal},
      {"4294967295", "4294967294", VersionOrder::Greater},
      {"0.1.0", "", VersionOrder::Greater},
      {"1.", "1.0", VersionOrder::Equal},
      {"1..2", "1.0.2", VersionOrder::Equal},
      {"-1.0", "0.0", VersionOrder::Equal},
      {"+", "0", VersionOrder::Equal},
      {" 1", "0", VersionOrder::Equal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_versions(c.a, c.b), c.expected) << c.a << " against " << c.b;
  }
}

}  // namespace
}  // namespace tavrin::updater
