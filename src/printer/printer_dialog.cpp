/*
 * Runs the printer dialogs through the services passed in and hands their raw answers to the
 * translating functions of print_dialog_result. Preferences need a printer that the spooler can
 * open; the system dialog reduces failure and cancellation alike to an empty result, and only
 * failure is logged.
 */
#include "printer/printer_dialog.h"

#include <fmt/format.h>

#include <utility>

#include "base/logging.h"
#include "platform/window_centring.h"

namespace tavrin::printer::dialog {
namespace {

const base::NamedLogger dialog_log{"app_lib::printer::dialog"};

}  // namespace

Result<bool> open_printer_preferences(const DialogServices& services, std::string_view printer_name,
                                      const platform::OwnerWindow& owner) {
  {
    // Opened only as a check: the result goes out of scope with this block, before the dialog
    // starts to block.
    auto printer = services.spool.open(printer_name);
    if (!printer) {
      return Err{fmt::format("Failed to open printer '{}' (Win32 error: {})", printer_name, printer.error().code)};
    }
  }
  auto response = services.dialogs.driver_preferences(printer_name, owner);
  if (!response) return Err{response.error()};
  return preferences_answer(*response, printer_name);
}

Result<bool> printer_properties_blocking(const DialogServices& services, std::string printer_name,
                                         platform::OwnerWindow owner) {
  // The name is the blocking task's own: the command that handed it over may be gone meanwhile.
  const std::string name = std::move(printer_name);
  return open_printer_preferences(services, name, owner);
}

std::optional<PrintDialogResult> show_system_print_dialog(platform::PrintDialogs& dialogs,
                                                          const platform::OwnerWindow& owner) {
  auto choice = dialogs.system_print_dialog(owner);
  if (!choice) {
    dialog_log->warn("Print dialog not shown: {}", choice.error());
    return std::nullopt;
  }
  // Two layers: the outer one failed above, while an empty inner one means the dialog ran but no
  // choice was made.
  if (!*choice) return std::nullopt;
  return print_dialog_result(**choice);
}

spooler_bridge::DialogCentring dialog_centring_over(const platform::OwnerWindow& owner) {
  if (owner.x11_window == 0) return {};
  // The window id is captured by value, so the callback does not depend on owner still existing
  // when its thread runs. The done flag is a reference and must outlive the call.
  return [over = owner.x11_window](pid_t pid, const std::atomic<bool>& done) {
    platform::center_helper_dialog_thread(done, over, pid);
  };
}

}  // namespace tavrin::printer::dialog
