/*
 * Yields nothing when neither stored settings nor an installer language exist, named defaults when
 * only the language does, and otherwise the stored settings adjusted.
 */
#include "app/settings_at_start.h"

#include <utility>

namespace tavrin::app {

SettingsAtStart settle_settings_at_start(std::optional<state::AppSettings> stored,
                                         const std::optional<std::string>& installer_language,
                                         const std::string& computer_name) {
  if (!stored) {
    if (!installer_language) return {};
    auto defaults = state::AppSettings::defaults(computer_name);
    defaults.language = *installer_language;
    return {std::move(defaults), true};
  }
  auto settings = std::move(*stored);
  settings.auto_start_server = true;
  settings.enable_mdns = true;
  if (settings.port == RetiredPort) settings.port = state::AppSettings{}.port;
  settings.language = installer_language ? *installer_language : state::normalize_language(settings.language);
  // Without an installer language the forced switches and a replaced port hold in memory only: a
  // stored 4040 stays stored and is replaced again at the next start.
  return {std::move(settings), installer_language.has_value()};
}

std::string ready_to_print_text(bool indonesian) { return indonesian ? "Siap mencetak" : "Ready to print"; }

}  // namespace tavrin::app
