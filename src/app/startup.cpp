#include "app/startup.h"

#include <memory>
#include <optional>
#include <string>

#include "app/lan_service.h"
#include "app/print_execution.h"
#include "app/settings_at_start.h"
#include "printer/printer_pool.h"
#include "printer/spooler_bridge_locate.h"
#include "state/installer_language.h"

namespace tavrin::app {

namespace {

std::optional<std::filesystem::path> shell_resource_dir(const state::AppState& state) {
  const auto folder = std::dynamic_pointer_cast<const ShellResourceFolder>(state.event_sink());
  return folder ? folder->resource_dir() : std::nullopt;
}

void put_settings_in_force(Core& core) {
  auto& state = core.state();
  const auto folders = state::installer_language_folders(core.host().data_dir(), shell_resource_dir(state));
  const auto installer_language = state::read_installer_language(folders);

  // A stored value that cannot be read counts as none; it stays stored unless replaced below.
  std::optional<state::AppSettings> stored;
  if (auto loaded = core.store()->load_app_settings(); loaded) stored = std::move(*loaded);

  auto settled = settle_settings_at_start(std::move(stored), installer_language, core.host().computer_name());
  if (!settled.in_force) return;
  state.settings.set(*settled.in_force);
  // A failed save leaves the settings in force in memory; the operator's next save stores them.
  if (settled.write_back) static_cast<void>(core.store()->save_app_settings(*settled.in_force));
}

}  // namespace

Status start_core_services(Core& core, const StartupOptions& options) {
  auto& state = core.state();
  put_settings_in_force(core);
  const bool indonesian = state.is_indonesian();
  if (options.shell_steps) {
    if (auto shell = options.shell_steps(indonesian); !shell) return shell;
  }
  state.log_activity(ready_to_print_text(indonesian), "info");

  // Store failures here leave the queue as it is; the worker and the UI still run.
  static_cast<void>(core.queue().recover_spooling_jobs());
  printer::DbPrinterStore printers(core.store());
  const auto data_dir = core.host().data_dir();
  printer::initialize_printer_pool(core.printer_manager(), state, printers,
                                   [&data_dir] { return printer::spooler_bridge::tickets_dir(data_dir); });
  static_cast<void>(core.queue().load_mirror());

  core.start_print_worker();
  const auto interval = state.settings.read([](const state::AppSettings& s) { return s.poll_interval_secs; });
  core.start_status_monitor(printer::poll_interval(interval));

  auto_start_lan_service(core, options.server, options.bind_address);
  return {};
}

}  // namespace tavrin::app
