/*
 * Turns tray input into a TrayAction for the caller to carry out, and picks the menu's labels; it
 * keeps no state.
 */
#include "shell/tray_logic.h"

namespace tavrin::shell {

TrayMenuTexts tray_menu_texts(bool indonesian) {
  if (indonesian) return {"Tampilkan TavrinPrint Assistant", "Keluar"};
  return {"Show TavrinPrint Assistant", "Quit"};
}

TrayAction tray_click_action(const TrayEvent& event) {
  // The press and DoubleClick fall through to Nothing, so one click gives one BringForward.
  if (event.kind == TrayEvent::Kind::Click && event.button == MouseButton::Left &&
      event.state == ButtonState::Released) {
    return TrayAction::BringForward;
  }
  return TrayAction::Nothing;
}

TrayAction tray_menu_action(std::string_view id) {
  if (id == TrayShowId) return TrayAction::BringForward;
  if (id == TrayQuitId) return TrayAction::Quit;
  return TrayAction::Nothing;
}

}  // namespace tavrin::shell
