/*
 * Runs the desktop program, or prints the version and exits when the first argument is --version.
 * The shell receives the command gate and a factory for the dispatcher.
 */
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "base/version.h"
#include "commands/permissions.h"
#include "program_services.h"
#include "shell/desktop_run.h"
#include "updater/restart.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    fmt::print("tavrinprint-assistant {}\n", tavrin::base::AppVersion);
    return 0;
  }
  // Read before anything could replace the program file: an update restarts this very image.
  const auto image = tavrin::updater::current_program_image(argc, argv);
  tavrin::shell::DesktopParts parts;
  parts.gate = tavrin::commands::check_call_allowed;
  // Captured by value, so the factory keeps its own copy of the image after it moves into run.
  parts.make_dispatcher = [image](tavrin::app::Core& core, tavrin::shell::WindowOps& window) {
    return tavrin::make_program_dispatcher(core, window, image);
  };
#ifdef TAVRIN_AUTOMATION
  // Unlike --version, this flag counts at any position.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) parts.automation = true;  // NOLINT(*-pointer-arithmetic)
  }
#endif
  tavrin::shell::run(std::move(parts));
}
