#pragma once

// The settings the program runs with, settled once at start from what the store holds and the
// language the installer left behind. Pure: the caller reads the store and the installer's file,
// puts the result in force and writes it back when asked to.

#include <optional>
#include <string>

#include "state/app_settings.h"

namespace tavrin::app {

// The port an older release stored and no booth uses any more; it comes back as the default one.
inline constexpr std::uint16_t RetiredPort = 4040;

struct SettingsAtStart {
  // Nothing: the defaults the state was built with stay in force.
  std::optional<state::AppSettings> in_force;
  // Whether `in_force` is written to the store (only when the installer named a language).
  bool write_back = false;
};

// `stored`: the stored settings, nothing when none are stored or they cannot be read (both count
// alike). `installer_language`: "en" or "id" from the installer's file, nothing without one.
// The LAN service and its announcement are always on at start; the retired port becomes the
// default; the installer's language wins over the stored one, which is otherwise normalised.
SettingsAtStart settle_settings_at_start(std::optional<state::AppSettings> stored,
                                         const std::optional<std::string>& installer_language,
                                         const std::string& computer_name);

// The first activity entry of every run, in the language of the settings in force.
std::string ready_to_print_text(bool indonesian);

}  // namespace tavrin::app
