#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/print_dialogs.h"

namespace tavrin::testing {

// Print dialogs that answer at once with what the test set, and record each printer shown.
class FakePrintDialogs final : public platform::PrintDialogs {
 public:
  Result<int> preferences_answer = platform::dialog_response::Ok;
  Result<std::optional<platform::PrintDialogChoice>> print_answer = std::optional<platform::PrintDialogChoice>{};
  std::vector<std::string> shown;

  Result<int> driver_preferences(std::string_view printer, const platform::OwnerWindow& /*owner*/) override {
    shown.emplace_back(printer);
    return preferences_answer;
  }
  Result<std::optional<platform::PrintDialogChoice>> system_print_dialog(
      const platform::OwnerWindow& /*owner*/) override {
    shown.emplace_back("(print)");
    return print_answer;
  }
};

}  // namespace tavrin::testing
