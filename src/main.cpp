#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "base/version.h"
#include "commands/command_dispatcher.h"
#include "commands/permissions.h"
#include "platform/gui_dispatcher_glib.h"
#include "platform/print_dialogs.h"
#include "platform/spool_api.h"
#include "shell/desktop_run.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    fmt::print("tavrinprint-assistant {}\n", tavrin::base::AppVersion);
    return 0;
  }
  tavrin::shell::DesktopParts parts;
  parts.gate = tavrin::commands::check_call_allowed;
  parts.make_dispatcher = [](tavrin::app::Core& core,
                             tavrin::shell::WindowOps& window) -> std::unique_ptr<tavrin::commands::Dispatcher> {
    // Lives as long as the process, which ends with _exit and never unwinds past it.
    auto* services = new tavrin::commands::CommandServices{core};  // NOLINT(cppcoreguidelines-owning-memory)
    services->updates.running_version = std::string(tavrin::base::AppVersion);
    // The printer dialogs run on this (the UI) thread, over the window.
    std::shared_ptr<tavrin::platform::GuiDispatcher> gui = tavrin::platform::make_glib_gui_dispatcher();
    services->dialogs.gui = gui;
    services->dialogs.dialogs = tavrin::platform::make_gtk_print_dialogs(gui);
    services->dialogs.spool = tavrin::platform::make_system_spool_api();
    services->dialogs.main_window = [&window] { return tavrin::platform::OwnerWindow{window.native_handle(), 0}; };
    return std::make_unique<tavrin::commands::CommandDispatcher>(*services);
  };
  tavrin::shell::run(std::move(parts));
}
