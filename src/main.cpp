#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "base/version.h"
#include "commands/command_dispatcher.h"
#include "commands/permissions.h"
#include "shell/desktop_run.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    fmt::print("tavrinprint-assistant {}\n", tavrin::base::AppVersion);
    return 0;
  }
  tavrin::shell::DesktopParts parts;
  parts.gate = tavrin::commands::check_call_allowed;
  parts.make_dispatcher = [](tavrin::app::Core& core,
                             tavrin::shell::WindowOps&) -> std::unique_ptr<tavrin::commands::Dispatcher> {
    // Lives as long as the process, which ends with _exit and never unwinds past it.
    auto* services = new tavrin::commands::CommandServices{core};  // NOLINT(cppcoreguidelines-owning-memory)
    services->updates.running_version = std::string(tavrin::base::AppVersion);
    return std::make_unique<tavrin::commands::CommandDispatcher>(*services);
  };
  tavrin::shell::run(std::move(parts));
}
