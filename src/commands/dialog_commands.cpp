// The driver preferences of one printer and the system print dialog, opened over the main window.
// Neither changes the printer pool; the operator's answer is logged and handed back.

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "commands/command_bodies.h"
#include "commands/dialog_support.h"
#include "printer/printer_dialog.h"

namespace tavrin::commands::bodies {

namespace {

namespace support = dialog_support;

bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// A blank name or exactly "default" means the pool's default printer, when the pool has one.
std::string resolve_printer_name(const state::AppState& state, const std::string& given) {
  if (!is_blank(given) && given != "default") return given;
  const auto fallback = state.printers.read([](const std::vector<model::ConfiguredPrinter>& list) {
    const auto it =
        std::find_if(list.begin(), list.end(), [](const model::ConfiguredPrinter& p) { return p.is_default; });
    return it == list.end() ? std::optional<std::string>{} : std::optional<std::string>{it->system_name};
  });
  return fallback.value_or(given);
}

// True when the driver dialog was applied, false when it was cancelled.
Result<bool> run_driver_preferences(CommandServices& services, const std::string& given_name) {
  auto& state = services.core.state();
  const std::string name = resolve_printer_name(state, given_name);
  const bool indonesian = state.is_indonesian();
  state.log_activity(indonesian ? fmt::format("Membuka preferensi driver untuk '{}'...", name)
                                : fmt::format("Opening driver preferences for '{}'...", name),
                     "info");
  const auto& dialogs = services.dialogs;
  const auto owner = support::owner_window(dialogs);
  const printer::dialog::DialogServices on{*dialogs.spool, *dialogs.dialogs};
  auto applied = support::blocking_task([&] { return printer::dialog::printer_properties_blocking(on, name, owner); });
  if (!applied) return Err{applied.error()};
  if (*applied) {
    state.log_activity(indonesian ? "Pengaturan printer disimpan" : "Printer settings saved", "info");
  } else {
    state.log_activity(indonesian ? "Pengaturan printer belum disimpan" : "Printer settings have not been saved",
                       "warn");
  }
  return *applied;
}

Answer driver_preferences_command(CommandServices& services, const CallArgs& args, std::string_view command,
                                  bool answer_applied) {
  const auto name = string_arg(args, command, "printerName");
  if (!name) return Err{name.error()};
  if (!support::dialogs_available(services.dialogs)) return Err{support::not_available_text(command)};
  auto applied = run_driver_preferences(services, *name);
  if (!applied) return Err{applied.error()};
  return answer_applied ? model::Json(*applied) : model::Json(nullptr);
}

}  // namespace

Answer show_printer_properties(CommandServices& services, const CallArgs& args) {
  return driver_preferences_command(services, args, "show_printer_properties", true);
}

Answer open_printer_properties(CommandServices& services, const CallArgs& args) {
  return driver_preferences_command(services, args, "open_printer_properties", false);
}

Answer show_print_dialog(CommandServices& services, const CallArgs& /*args*/) {
  if (!support::dialogs_available(services.dialogs)) return Err{support::not_available_text("show_print_dialog")};
  auto& state = services.core.state();
  const bool indonesian = state.is_indonesian();
  state.log_activity(indonesian ? "Membuka Dialog Cetak Windows..." : "Opening Windows Print Dialog...", "info");
  const auto& dialogs = services.dialogs;
  const auto owner = support::owner_window(dialogs);
  auto chosen = support::blocking_task([&]() -> Result<std::optional<printer::dialog::PrintDialogResult>> {
    return printer::dialog::show_system_print_dialog(*dialogs.dialogs, owner);
  });
  if (!chosen) return Err{chosen.error()};
  if (!*chosen) return model::Json(nullptr);
  state.log_activity(indonesian ? fmt::format("Printer dipilih dari dialog: '{}'", (*chosen)->printer_name)
                                : fmt::format("Selected printer from dialog: '{}'", (*chosen)->printer_name),
                     "info");
  return printer::dialog::to_json(**chosen);
}

}  // namespace tavrin::commands::bodies
