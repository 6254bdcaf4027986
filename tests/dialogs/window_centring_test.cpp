#include "platform/window_centring.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tavrin::platform {
namespace {

TEST(CentredPosition, CentresOverTheOtherWindowAndLeavesSmallWindowsAlone) {
  struct Case {
    WindowRect window;
    WindowRect over;
    std::optional<WindowPosition> position;
  };
  const std::vector<Case> cases = {
      // An even fit, and an odd difference whose half truncates.
      {.window = {.x = 0, .y = 0, .width = 400, .height = 300},
       .over = {.x = 100, .y = 50, .width = 1120, .height = 740},
       .position = WindowPosition{.x = 460, .y = 270}},
      {.window = {.x = 5, .y = 5, .width = 401, .height = 301},
       .over = {.x = 0, .y = 0, .width = 800, .height = 600},
       .position = WindowPosition{.x = 199, .y = 149}},
      // Larger than the window below: the negative half truncates toward zero.
      {.window = {.x = 0, .y = 0, .width = 451, .height = 451},
       .over = {.x = 10, .y = 10, .width = 300, .height = 300},
       .position = WindowPosition{.x = -65, .y = -65}},
      // Over a window partly off screen.
      {.window = {.x = 0, .y = 0, .width = 200, .height = 200},
       .over = {.x = -300, .y = -100, .width = 400, .height = 400},
       .position = WindowPosition{.x = -200, .y = 0}},
      // The 150 x 150 rule: exactly 150 is enough, one pixel less either way is not.
      {.window = {.x = 0, .y = 0, .width = 150, .height = 150},
       .over = {.x = 0, .y = 0, .width = 450, .height = 450},
       .position = WindowPosition{.x = 150, .y = 150}},
      {.window = {.x = 0, .y = 0, .width = 149, .height = 400},
       .over = {.x = 0, .y = 0, .width = 800, .height = 600},
       .position = std::nullopt},
      {.window = {.x = 0, .y = 0, .width = 400, .height = 149},
       .over = {.x = 0, .y = 0, .width = 800, .height = 600},
       .position = std::nullopt},
      {.window = {.x = 0, .y = 0, .width = 100, .height = 400},
       .over = {.x = 0, .y = 0, .width = 800, .height = 600},
       .position = std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(centred_position(c.window, c.over), c.position)
        << c.window.width << "x" << c.window.height << " over " << c.over.width << "x" << c.over.height;
  }
}

}  // namespace
}  // namespace tavrin::platform
