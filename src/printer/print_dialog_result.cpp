/*
 * Translates what the printer dialogs return into values for the UI. print_dialog_result builds
 * the result through the small text and copy-count helpers, and to_json writes it out;
 * preferences_answer separately maps the driver dialog's response code to true, false or an error.
 */
#include "printer/print_dialog_result.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>

#include "base/base64.h"
#include "base/logging.h"

namespace tavrin::printer::dialog {
namespace {

const base::NamedLogger dialog_log{"app_lib::printer::dialog"};

}  // namespace

model::Json to_json(const PrintDialogResult& result) {
  model::Json json = model::Json::object();
  json["printer_name"] = result.printer_name;
  json["copies"] = result.copies;
  if (result.paper_size) json["paper_size"] = *result.paper_size;
  if (result.orientation) json["orientation"] = *result.orientation;
  if (result.devmode_base64) json["devmode_base64"] = *result.devmode_base64;
  return json;
}

// The match is exact, and any other name is kept visible inside the wrapper: "iso_a5" gives
// "PaperSize(iso_a5)".
std::string paper_size_text(std::string_view media_name) {
  if (media_name == "na_letter") return "Letter";
  if (media_name == "iso_a4") return "A4";
  return fmt::format("PaperSize({})", media_name);
}

// Reversed pages fold into their plain orientation, so the half turn is lost. A value outside the
// four cases reads as portrait.
std::string orientation_text(platform::PageOrientation orientation) {
  switch (orientation) {
    case platform::PageOrientation::Landscape:
    case platform::PageOrientation::ReverseLandscape: return "landscape";
    case platform::PageOrientation::Portrait:
    case platform::PageOrientation::ReversePortrait: break;
  }
  return "portrait";
}

// Limited before narrowing: 70000 gives 65535, where a bare cast would wrap to 4464. Zero and
// negative counts give 1.
std::uint16_t copies_from_dialog(int copies) {
  if (copies < 1) return 1;
  return static_cast<std::uint16_t>(std::min(copies, int{std::numeric_limits<std::uint16_t>::max()}));
}

PrintDialogResult print_dialog_result(const platform::PrintDialogChoice& choice) {
  PrintDialogResult result;
  result.printer_name = choice.printer_name;
  result.copies = copies_from_dialog(choice.copies);
  if (choice.media_name) result.paper_size = paper_size_text(*choice.media_name);
  if (choice.orientation) result.orientation = orientation_text(*choice.orientation);
  // An empty key file counts as absent, so to_json leaves the key out instead of sending an empty
  // string.
  if (choice.settings_key_file && !choice.settings_key_file->empty()) {
    const auto& text = *choice.settings_key_file;
    result.devmode_base64 = base::base64_encode(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  return result;
}

// Cancelling is a successful result holding false, so a caller must check for an error first and
// then read the value.
Result<bool> preferences_answer(int response, std::string_view printer_name) {
  if (response == platform::dialog_response::Ok) {
    dialog_log->info("Printer driver preferences successfully applied for '{}'", printer_name);
    return true;
  }
  if (response == platform::dialog_response::Cancel || response == platform::dialog_response::Closed) {
    dialog_log->info("Printer driver preferences dialog cancelled by user for '{}'", printer_name);
    return false;
  }
  // No system error goes with a dialog's answer.
  return Err{fmt::format("DocumentPropertiesW returned code {} (Win32 error: {}) for '{}'", response, 0, printer_name)};
}

}  // namespace tavrin::printer::dialog
