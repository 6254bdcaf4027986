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
#include "platform/gui_dispatcher.h"
#include "platform/http_client.h"
#include "platform/print_dialogs.h"
#include "platform/spool_api.h"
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

// The printer dialogs and the window they open over; the desktop shell fills them in.
struct DialogServices {
  std::shared_ptr<platform::GuiDispatcher> gui;     // none: the dialog commands are not available
  std::shared_ptr<platform::PrintDialogs> dialogs;  // shown on the GUI thread that `gui` serves
  std::shared_ptr<platform::SpoolApi> spool;        // opens the printer whose driver settings are shown
  // The main window, looked up on the GUI thread. None, or a window without parts: the dialogs
  // open without an owner.
  std::function<platform::OwnerWindow()> main_window{};
};

struct CommandServices {
  app::Core& core;
  // How a listener that a command starts is set up and where it binds.
  server::ServerOptions server_options{};
  boost::asio::ip::address_v4 bind_address = boost::asio::ip::address_v4::any();
  std::shared_ptr<const app::PrintHost> print_host{};  // none: the test print is not available
  UpdateServices updates{};
  DialogServices dialogs{};
  // Replaces the running program with a new run of it; does not return when it succeeds. None: the
  // restart is not available.
  std::function<void()> restart{};
};

}  // namespace tavrin::commands
