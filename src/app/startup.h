#pragma once

// The core's part of the program's start: the settings in force, the first activity entry, the
// queue restored, the printer pool, the print worker and status monitor, and the LAN service. The
// desktop shell runs it once, after it has handed the state its event sink (events raised earlier
// are dropped); the headless program runs it without one.

#include <functional>

#include <boost/asio/ip/address_v4.hpp>

#include "app/core.h"
#include "base/result.h"
#include "server/server_options.h"

namespace tavrin::app {

struct StartupOptions {
  server::ServerOptions server{};
  boost::asio::ip::address_v4 bind_address = boost::asio::ip::address_v4::any();
  // The shell's own steps (tray, window), run once the settings are in force and before anything
  // is written to the activity log; given whether the program speaks Indonesian. An error ends the
  // start with that error.
  std::function<Status(bool indonesian)> shell_steps{};
};

// In order: the installer's language file read and deleted; the settings settled and put in force
// (written back only when the installer named a language; store failures pass in silence); the
// shell's steps; "Ready to print"; jobs cut short by an earlier run back to pending; the printer
// pool loaded (or seeded on a first launch); the job list loaded; the print worker; the status
// monitor; then the LAN service when the settings ask for it. Fails only with the shell's error.
Status start_core_services(Core& core, const StartupOptions& options = {});

}  // namespace tavrin::app
