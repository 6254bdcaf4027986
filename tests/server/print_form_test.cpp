/*
 * Pins down how the text of single print options turns into numbers and cut modes. Each test feeds
 * a table of inputs to one parser and compares the optional it returns, where no value means the
 * text was not understood. The parsers take the text alone, so no server or state is needed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "server/print_form.h"

namespace tavrin::server::handlers {
namespace {

// Outer spaces, one plus sign and leading zeros are accepted. 4294967295 is the largest value that
// fits, and one more is refused instead of wrapping to 0.
TEST(PrintFormTest, CopiesAreAnUnsignedDecimalOfAtMost32Bits) {
  const struct {
    const char* text = "";
    std::optional<std::uint32_t> copies;
  } cases[] = {
      {"+5", 5},
      {" 3 ", 3},
      {"007", 7},
      {"0", 0},
      {"4294967295", 4294967295u},
      {"-2", std::nullopt},
      {"abc", std::nullopt},
      {"3.0", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"4294967296", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_copies(c.text), c.copies);
  }
}

// Case and outer spaces do not matter, and the words may be joined by a hyphen or an underscore.
// Unknown words give no value, which differs from the explicit None mode.
TEST(PrintFormTest, CutModeWords) {
  using model::CutMode;
  const struct {
    const char* text = "";
    std::optional<CutMode> mode;
  } cases[] = {
      {" 2X6 ", CutMode::TwoStrip},
      {"2-strip", CutMode::TwoStrip},
      {"Two_Strip", CutMode::TwoStrip},
      {"FOUR_BY_SIX", CutMode::FourBySix},
      {"4x6", CutMode::FourBySix},
      {"None", CutMode::None},
      {"2x8", std::nullopt},
      {"auto", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_cut_mode(c.text), c.mode);
  }
}

// The exponent alone does not decide the result: a 1 with 400 zeros and e-50 is 10^350, still
// infinity, while 400 zeros after the point, then 1e+50, is 10^-351 and becomes zero.
TEST(PrintFormTest, FloatsAreDecimalsOrTheWordsInfAndNan) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    std::string text;
    std::optional<float> value;
  } cases[] = {
      {"1.5", 1.5f},
      {"1e-1", 0.1f},
      {" -3 ", -3.0f},
      {"+.5", 0.5f},
      {"2.", 2.0f},
      {"1E+2", 100.0f},
      {"INF", inf},
      {"-infinity", -inf},
      {"1e40", inf},
      // Beyond even a double's range: still numbers, saturated to infinity or zero with their sign.
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0.0f},
      {"-1e-400", -0.0f},
      {"1" + std::string(400, '0') + "e-50", inf},
      {"0." + std::string(400, '0') + "1e+50", 0.0f},
      {"1,5", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"1e", std::nullopt},
      {"0x10", std::nullopt},
      {"nan(1)", std::nullopt},
      {"1.5px", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto value = parse_float(c.text);
    EXPECT_EQ(value, c.value);
    if (value && c.value) {
      // Negative zero equals positive zero, so only the sign bit shows that the sign survived.
      EXPECT_EQ(std::signbit(*value), std::signbit(*c.value));
    }
  }
  // NaN is unequal even to itself, so it cannot sit in the table above.
  const auto nan = parse_float("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

}  // namespace
}  // namespace tavrin::server::handlers
