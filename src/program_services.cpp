/*
 * Assembles what the program's commands work with and returns the dispatcher that runs them. One
 * services object is filled step by step with the print host, the updater, the restart action and
 * the printer dialogs, and the dispatcher is built on it last. The HTTP client is shared by the
 * update facility and the services.
 */
#include "program_services.h"

#include "base/version.h"
#include "commands/command_dispatcher.h"
#include "commands/command_services.h"
#include "config/app_config.h"
#include "platform/gui_dispatcher_glib.h"
#include "platform/http_client.h"
#include "platform/print_dialogs.h"
#include "platform/spool_api.h"
#include "updater/manifest_updater.h"
#include "updater/update_check.h"

namespace tavrin {

namespace {

// Only the first configured endpoint is used; with none, the template keeps its default value.
updater::UpdaterSettings updater_settings(const updater::ProgramImage& image) {
  const auto config = config::app_config();
  updater::UpdaterSettings settings;
  if (!config.updater.endpoints.empty()) settings.endpoint_template = config.updater.endpoints.front();
  settings.public_key_base64 = config.updater.pubkey;
  settings.running_version = std::string(base::AppVersion);
  settings.arch = updater::build_arch();
  settings.install_target = image.executable;
  return settings;
}

}  // namespace

std::unique_ptr<commands::Dispatcher> make_program_dispatcher(app::Core& core, shell::WindowOps& window,
                                                              const updater::ProgramImage& image) {
  // NOLINTBEGIN(cppcoreguidelines-owning-memory): kept for the life of the process (see header).
  auto* services = new commands::CommandServices{core};
  // The client must be made before the facility, which is built on a reference to it. Releasing
  // both from their smart pointers means nothing here deletes them.
  auto* http = platform::make_curl_http_client().release();
  auto* facility = updater::make_manifest_update_facility(*http, updater_settings(image)).release();
  // NOLINTEND(cppcoreguidelines-owning-memory)

  services->print_host = std::make_shared<const app::PrintHost>(app::system_print_host());

  services->updates.http = http;
  services->updates.facility = facility;
  services->updates.running_version = std::string(base::AppVersion);
  services->updates.config_url = updater::update_config_url(config::api_host());
  // The image is captured by value, so a restart does not depend on the caller's object still
  // being there.
  services->restart = [image] { updater::restart_program(image); };

  // The printer dialogs run on this (the UI) thread, over the window.
  std::shared_ptr<platform::GuiDispatcher> gui = platform::make_glib_gui_dispatcher();
  // The dialogs get this same dispatcher, so both share one object.
  services->dialogs.gui = gui;
  services->dialogs.dialogs = platform::make_gtk_print_dialogs(gui);
  services->dialogs.spool = platform::make_system_spool_api();
  // Holds a reference, so the window must outlive every call. The handles are asked for at each
  // call rather than stored here.
  services->dialogs.main_window = [&window] {
    return platform::OwnerWindow{window.native_handle(), window.x11_window_id()};
  };
  return std::make_unique<commands::CommandDispatcher>(*services);
}

}  // namespace tavrin
