#pragma once

// The toolkit's print dialog, shown on the GUI thread for two uses: the driver settings of one
// printer, and choosing a printer with copies, paper and orientation. Both calls block the calling
// thread until the operator answers; the dialog itself never blocks the GUI thread. Only the
// system's CUPS printers are offered (no print-to-file or other pseudo-printers).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/gui_dispatcher.h"

namespace tavrin::platform {

// The application's main window as the platform layers see it. Either part may be absent.
struct OwnerWindow {
  void* toolkit_window = nullptr;  // the GtkWindow that dialogs stay above
  std::uint64_t x11_window = 0;    // its X11 window id, to place other programs' windows over it
};

// How a dialog was answered: the toolkit's response codes, with the toolkit's values.
namespace dialog_response {
inline constexpr int Ok = -5;
inline constexpr int Cancel = -6;
inline constexpr int Closed = -4;  // closed by the window manager or the window's close button
}  // namespace dialog_response

// The page orientations the dialog offers, in the toolkit's order.
enum class PageOrientation { Portrait, Landscape, ReversePortrait, ReverseLandscape };

// What the operator chose in the print dialog, as the dialog holds it.
struct PrintDialogChoice {
  std::string printer_name;                      // the CUPS queue; empty when none was selected
  int copies = 1;                                // as the dialog counts them
  std::optional<PageOrientation> orientation;    // absent when the settings carry none
  std::optional<std::string> media_name;         // the paper's standard name, "na_letter", "iso_a4"...
  std::optional<std::string> settings_key_file;  // all print settings as a key file
};

class PrintDialogs {
 public:
  virtual ~PrintDialogs() = default;
  // The dialog on `printer` (preselected) for its driver's settings; the answer is the response
  // code. What the operator edits there is dropped whatever the answer.
  virtual Result<int> driver_preferences(std::string_view printer, const OwnerWindow& owner) = 0;
  // The dialog on the system's default printer; none unless it was answered with OK.
  virtual Result<std::optional<PrintDialogChoice>> system_print_dialog(const OwnerWindow& owner) = 0;
};

// GtkPrintUnixDialog on the GUI thread that `gui` serves.
std::unique_ptr<PrintDialogs> make_gtk_print_dialogs(std::shared_ptr<GuiDispatcher> gui);

}  // namespace tavrin::platform
