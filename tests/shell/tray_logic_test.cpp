/*
 * Pins the mappings from a tray icon event and from a menu item id to an action, and the two menu
 * texts in English and Indonesian, by calling each function directly and comparing what it
 * returns.
 */
#include "shell/tray_logic.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin::shell {
namespace {

TEST(TrayLogic, OnlyALeftButtonReleasedBringsTheWindowForward) {
  using Kind = TrayEvent::Kind;
  struct Case {
    TrayEvent event;
    TrayAction action;
  };
  // The first row is the one that yields BringForward. Each row after it changes the kind, the
  // button or the button state, so a check that ignores one of the three fails here.
  const std::vector<Case> cases{
      {{Kind::Click, MouseButton::Left, ButtonState::Released}, TrayAction::BringForward},
      {{Kind::Click, MouseButton::Left, ButtonState::Pressed}, TrayAction::Nothing},
      {{Kind::Click, MouseButton::Right, ButtonState::Released}, TrayAction::Nothing},
      {{Kind::Click, MouseButton::Right, ButtonState::Pressed}, TrayAction::Nothing},
      {{Kind::Click, MouseButton::Middle, ButtonState::Released}, TrayAction::Nothing},
      {{Kind::DoubleClick, MouseButton::Left, ButtonState::Released}, TrayAction::Nothing},
      {{Kind::Enter, MouseButton::Left, ButtonState::Released}, TrayAction::Nothing},
      {{Kind::Move, MouseButton::Left, ButtonState::Released}, TrayAction::Nothing},
      {{Kind::Leave, MouseButton::Left, ButtonState::Released}, TrayAction::Nothing},
  };
  // The streamed index names the failing row, since the rows carry no names.
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(tray_click_action(cases[i].event), cases[i].action) << i;
}

TEST(TrayLogic, MenuItemsAndTheirTexts) {
  EXPECT_EQ(tray_menu_action("show"), TrayAction::BringForward);
  EXPECT_EQ(tray_menu_action("quit"), TrayAction::Quit);
  // Ids match by exact case, and text that is no known id, the empty one included, does nothing.
  EXPECT_EQ(tray_menu_action("Quit"), TrayAction::Nothing);
  EXPECT_EQ(tray_menu_action(""), TrayAction::Nothing);

  const TrayMenuTexts english = tray_menu_texts(false);
  EXPECT_EQ(english.show, "Show TavrinPrint Assistant");
  EXPECT_EQ(english.quit, "Quit");
  const TrayMenuTexts indonesian = tray_menu_texts(true);
  EXPECT_EQ(indonesian.show, "Tampilkan TavrinPrint Assistant");
  EXPECT_EQ(indonesian.quit, "Keluar");
}

}  // namespace
}  // namespace tavrin::shell
