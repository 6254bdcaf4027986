/*
 * Tells whether dialogs can be shown and fetches their owner window through the GUI thread.
 */
#include "commands/dialog_support.h"

#include "platform/gui_dispatcher.h"

namespace tavrin::commands::dialog_support {

std::string not_available_text(std::string_view command) {
  return fmt::format("Command {} is not available yet", command);
}

// The main window is not required here, since owner_window returns an empty owner without it.
bool dialogs_available(const DialogServices& dialogs) { return dialogs.gui && dialogs.dialogs && dialogs.spool; }

platform::OwnerWindow owner_window(const DialogServices& dialogs) {
  if (!dialogs.gui || !dialogs.main_window) return {};
  // The closure takes its own copy of main_window and so holds no reference to `dialogs`.
  auto owner = platform::call_on_gui<platform::OwnerWindow>(
      *dialogs.gui, [look = dialogs.main_window](const platform::GuiReply<platform::OwnerWindow>& reply) {
        // A failed lookup is a window without parts; the GUI thread goes on.
        try {
          reply(look());
        } catch (...) {
          reply(platform::OwnerWindow{});
        }
      });
  return owner ? *owner : platform::OwnerWindow{};
}

}  // namespace tavrin::commands::dialog_support
