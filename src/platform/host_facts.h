#pragma once

// Facts about the machine the bridge runs on: its name, its outward address, the per-user data
// folder, and the environment variables the program honours. The composition root hands one
// HostFacts to everything that needs these, so that tests can state them instead of changing the
// process environment. Stateless; any thread may ask.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::platform {

class HostFacts {
 public:
  virtual ~HostFacts() = default;

  // Names the bridge on the network and in its status; never fails (a fixed name at worst).
  virtual std::string computer_name() const = 0;
  // The IPv4 address of the interface that routes outward, as dotted text; "127.0.0.1" without one.
  virtual std::string local_ip() const = 0;
  // The per-user data folder; nothing when the host has none. Neither created nor checked here.
  virtual std::optional<std::filesystem::path> data_dir() const = 0;
  // A variable of the environment as text; nothing when it is unset or not valid UTF-8.
  virtual std::optional<std::string> environment(std::string_view name) const = 0;
};

// This machine, read afresh on every call:
// - computer_name: COMPUTERNAME, else HOSTNAME, else the system's host name, else "PHOTOBOOTH-PC";
//   a variable's value is taken as it stands (not trimmed, maybe empty).
// - data_dir: $APPDATA/tavrinprint-assistant when APPDATA is set (even empty), else the XDG data home
//   ($XDG_DATA_HOME, else $HOME/.local/share) joined with tavrinprint-assistant; nothing when none
//   of these is usable.
std::shared_ptr<HostFacts> make_system_host_facts();

}  // namespace tavrin::platform
