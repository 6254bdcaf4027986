#pragma once

// What the command bodies work on: the core with its state, store and listeners, and the parts the
// program's start-up adds (where the print and the updater run, how the program restarts). The
// start-up builds one; tests build theirs over a core of fakes.

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/ip/address_v4.hpp>

#include "app/core.h"
#include "app/print_execution.h"
#include "platform/http_client.h"
#include "server/server_options.h"
#include "updater/pending_update.h"
#include "updater/update_facility.h"

namespace tavrin::commands {

struct UpdateServices {
  platform::HttpClient* http = nullptr;         // the configuration request; outlives the dispatcher
  updater::UpdateFacility* facility = nullptr;  // none: the update commands are not available
  std::string running_version;                  // the package version
  std::string config_url;                       // empty: no forced-update check
  std::shared_ptr<updater::PendingUpdate> pending = std::make_shared<updater::PendingUpdate>();
};

struct CommandServices {
  app::Core& core;
  // How a listener that a command starts is set up and where it binds.
  server::ServerOptions server_options{};
  boost::asio::ip::address_v4 bind_address = boost::asio::ip::address_v4::any();
  std::shared_ptr<const app::PrintHost> print_host{};  // none: the test print is not available
  UpdateServices updates{};
  // Replaces the running program with a new run of it; does not return when it succeeds. None: the
  // restart is not available.
  std::function<void()> restart{};
};

}  // namespace tavrin::commands
