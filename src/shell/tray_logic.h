#pragma once

// The tray's rules, apart from the toolkit: its two items in the language in force at start, and
// what a click on the icon or an item does.

#include <string>
#include <string_view>

namespace tavrin::shell {

inline constexpr std::string_view TrayShowId = "show";
inline constexpr std::string_view TrayQuitId = "quit";
inline constexpr std::string_view TrayTitle = "TavrinPrint Assistant";

struct TrayMenuTexts {
  std::string show;
  std::string quit;
};

// Chosen once, when the tray is built: later language changes keep these texts until the next start.
TrayMenuTexts tray_menu_texts(bool indonesian);

enum class TrayAction { Nothing, BringForward, Quit };

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Pressed, Released };

struct TrayEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Released;
};

// Only a left button released over the icon brings the window forward.
TrayAction tray_click_action(const TrayEvent& event);
// "show" brings the window forward, "quit" ends the program; other ids do nothing.
TrayAction tray_menu_action(std::string_view id);

}  // namespace tavrin::shell
