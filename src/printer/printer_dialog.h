#pragma once

// The printer dialogs as the shell's commands run them: the driver preferences of one printer,
// the system print dialog, and placing the external program's configure dialog over the main
// window. The dialog calls block the calling thread until the operator answers; run them on the
// blocking pool, never on the GUI thread (they refuse).

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/print_dialogs.h"
#include "platform/spool_api.h"
#include "printer/print_dialog_result.h"
#include "printer/spooler_bridge.h"

namespace tavrin::printer::dialog {

struct DialogServices {
  platform::SpoolApi& spool;
  platform::PrintDialogs& dialogs;
};

// True when closed with OK, false when cancelled or closed; the settings edited there are not
// kept anywhere. A printer the spooler does not know fails with
// "Failed to open printer '{}' (Win32 error: {})" before any dialog opens.
Result<bool> open_printer_preferences(const DialogServices& services, std::string_view printer_name,
                                      const platform::OwnerWindow& owner);

// The same, for the command that hands the name over to the blocking pool.
Result<bool> printer_properties_blocking(const DialogServices& services, std::string printer_name,
                                         platform::OwnerWindow owner);

// None when cancelled, closed, or when the dialog could not be shown.
std::optional<PrintDialogResult> show_system_print_dialog(platform::PrintDialogs& dialogs,
                                                          const platform::OwnerWindow& owner);

// What the configure run starts on a thread of its own with the program's process id: the
// program's dialog centred over `owner`. Empty when the owner has no window to centre over.
spooler_bridge::DialogCentring dialog_centring_over(const platform::OwnerWindow& owner);

}  // namespace tavrin::printer::dialog
