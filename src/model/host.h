#pragma once

// Facts about the machine the bridge runs on. Stateless; any thread may call them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::model {

// COMPUTERNAME, else HOSTNAME, else the system's host name, else "PHOTOBOOTH-PC". A variable counts
// only when it is set and valid UTF-8; its value is taken as it stands (not trimmed, maybe empty).
std::string detect_computer_name();

// The IPv4 address of the interface that routes outward; "127.0.0.1" without a route.
std::string get_local_ip();

// The per-user data folder: $APPDATA/tavrinprint-assistant when APPDATA is set, else the XDG data
// home ($XDG_DATA_HOME, else $HOME/.local/share) joined with tavrinprint-assistant; nothing when
// none of these is set. Neither created nor checked here.
std::optional<std::filesystem::path> app_data_dir();

}  // namespace tavrin::model
