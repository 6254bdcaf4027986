#include "model/time_text.h"

#include <regex>

#include <gtest/gtest.h>

namespace tavrin::model {
namespace {

using namespace std::chrono;

TEST(TimeText, FractionHasThreeSixOrNineDigitsOnlyWhenNotZero) {
  const SystemTime base = sys_days{year{2024} / 3 / 9} + hours{7} + minutes{5} + seconds{4};
  struct Case {
    nanoseconds fraction;
    std::string_view text;
  };
  const Case cases[] = {
      {nanoseconds{0}, "2024-03-09T07:05:04+00:00"},
      {milliseconds{120}, "2024-03-09T07:05:04.120+00:00"},
      {microseconds{123456}, "2024-03-09T07:05:04.123456+00:00"},
      {microseconds{1}, "2024-03-09T07:05:04.000001+00:00"},
      {nanoseconds{5}, "2024-03-09T07:05:04.000000005+00:00"},
      {nanoseconds{999999999}, "2024-03-09T07:05:04.999999999+00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(format_rfc3339_utc(base + c.fraction), c.text);
  }
}

TEST(TimeText, WritesOffsetsWithSignHoursAndMinutes) {
  const SystemTime instant = sys_days{year{2023} / 12 / 31} + hours{23} + minutes{30};
  EXPECT_EQ(format_rfc3339(instant, hours{7}), "2024-01-01T06:30:00+07:00");
  EXPECT_EQ(format_rfc3339(instant, -(hours{3} + minutes{30})), "2023-12-31T20:00:00-03:30");
  EXPECT_EQ(format_rfc3339(sys_days{year{1970} / 1 / 1}, seconds{0}), "1970-01-01T00:00:00+00:00");
}

TEST(TimeText, NowTextsHaveTheRfc3339Shape) {
  const std::regex shape(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.(\d{3}|\d{6}|\d{9}))?[+-]\d{2}:\d{2})");
  EXPECT_TRUE(std::regex_match(now_rfc3339_utc(), shape));
  EXPECT_TRUE(now_rfc3339_utc().ends_with("+00:00"));
  EXPECT_TRUE(std::regex_match(now_rfc3339_local(), shape));
}

}  // namespace
}  // namespace tavrin::model
