#pragma once

// The answers of the printer dialogs in the bridge's terms: what the driver-preferences dialog's
// response means, and the system print dialog's choice as the UI receives it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "model/strict_json.h"
#include "platform/print_dialogs.h"

namespace tavrin::printer::dialog {

// The choice made in the system print dialog; the caller owns it.
struct PrintDialogResult {
  std::string printer_name;                   // the CUPS queue name; empty when the dialog named none
  std::uint16_t copies = 1;                   // at least 1
  std::optional<std::string> paper_size;      // "Letter", "A4" or "PaperSize({media name})"
  std::optional<std::string> orientation;     // "portrait" or "landscape"
  std::optional<std::string> devmode_base64;  // the chosen print settings as a key file, in Base64
  bool operator==(const PrintDialogResult&) const = default;
};

// Keys in field order; absent fields are left out.
model::Json to_json(const PrintDialogResult& result);

std::string paper_size_text(std::string_view media_name);
std::string orientation_text(platform::PageOrientation orientation);
std::uint16_t copies_from_dialog(int copies);
PrintDialogResult print_dialog_result(const platform::PrintDialogChoice& choice);

// What the driver-preferences dialog's response says: true for OK, false for Cancel or closing
// the window (each logged), any other response the error text with that code.
Result<bool> preferences_answer(int response, std::string_view printer_name);

}  // namespace tavrin::printer::dialog
