// The update check, the download and install of the update it found, and the restart.

#include <functional>
#include <string>
#include <utility>

#include "base/logging.h"
#include "base/version.h"
#include "commands/command_bodies.h"
#include "updater/update_check.h"
#include "updater/update_install.h"

namespace tavrin::commands::bodies {

namespace {
const base::NamedLogger updater_log{"app_lib::updater"};
}  // namespace

Answer check_update(CommandServices& services, const CallArgs& /*args*/) {
  auto& updates = services.updates;
  if (updates.facility == nullptr || updates.http == nullptr) {
    return Err{std::string("Command check_update is not available yet")};
  }
  // Held for the whole check: the event goes out before the answer.
  const auto events = services.core.state().event_sink();
  const updater::UpdateCheckContext context{
      updates.running_version.empty() ? std::string(base::AppVersion) : updates.running_version,
      updates.config_url,
      *updates.http,
      *updates.facility,
      *updates.pending,
      events.get()};
  auto result = updater::check_update(context);
  if (!result) return Err{result.error()};
  return updater::to_json(*result);
}

Answer download_and_install_update(CommandServices& services, const CallArgs& /*args*/) {
  auto& core = services.core;
  auto events = core.state().event_sink();
  // The install runs on the runtime and keeps the event sink alive for as long as it raises events.
  const updater::TaskSpawner spawn = [&core, events](std::function<void()> task) {
    core.spawn_blocking([task = std::move(task), events] { task(); });
  };
  if (auto started = updater::download_and_install_update(*services.updates.pending, events.get(), spawn); !started) {
    return Err{started.error()};
  }
  return model::Json();
}

Answer restart_app(CommandServices& services, const CallArgs& /*args*/) {
  if (!services.restart) return Err{std::string("Command restart_app is not available yet")};
  updater_log->info("[Updater] Restarting app...");
  services.restart();
  return Err{std::string("The application could not be restarted")};
}

}  // namespace tavrin::commands::bodies
