#include "updater/version_compare.h"

#include <gtest/gtest.h>

namespace tavrin::updater {
namespace {

TEST(CompareVersions, FollowsThePieceRules) {
  struct Case {
    const char* a;
    const char* b;
    VersionOrder expected;
  };
  const Case cases[] = {
      {"0.1.0", "0.2.0", VersionOrder::less},
      {"v1.2", "1.2.0", VersionOrder::equal},
      {"vv1.2", "1.2", VersionOrder::equal},
      {"1.10", "1.9", VersionOrder::greater},
      {"1.2.3", "1.2.3.1", VersionOrder::less},
      {"1.2.03", "1.2.3", VersionOrder::equal},
      {"+1.0", "1.0", VersionOrder::equal},
      {"1.2.3-beta", "1.2.3", VersionOrder::less},
      {"V2.0", "1.0", VersionOrder::less},
      {"1.0", "1.0.4294967296", VersionOrder::equal},
      {"4294967295", "4294967294", VersionOrder::greater},
      {"0.1.0", "", VersionOrder::greater},
      {"1.", "1.0", VersionOrder::equal},
      {"1..2", "1.0.2", VersionOrder::equal},
      {"-1.0", "0.0", VersionOrder::equal},
      {"+", "0", VersionOrder::equal},
      {" 1", "0", VersionOrder::equal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_versions(c.a, c.b), c.expected) << c.a << " against " << c.b;
  }
}

}  // namespace
}  // namespace tavrin::updater
