// The settings in force and the LAN server: reading and saving the settings, the server's status,
// and starting or stopping the HTTP listener from the window.

#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/logging.h"
#include "commands/command_bodies.h"
#include "server/http_server.h"

namespace tavrin::commands::bodies {

namespace {

const base::NamedLogger app_log{"app_lib"};

bool is_http_running(state::AppState& state) {
  const auto handle = state.servers.http();
  return handle && !handle->is_finished();
}

model::Json settings_json(const state::AppSettings& settings) {
  auto parsed = model::parse_strict_json(settings.serialize());
  return parsed ? std::move(*parsed) : model::Json();
}

// The status after a change of the servers: raised to the window and answered.
model::ServerStatus announce_status(app::Core& core) {
  auto status = core.state().build_server_status(core.host());
  core.state().emit_server_status(state::events::ServerStatusChanged, status);
  return status;
}

// Brings the announcer in line with settings just applied while the listener runs.
void follow_announcer(app::Core& core, const state::AppSettings& applied, const state::AppSettings& old) {
  auto& announcer = core.announcer();
  if (!applied.enable_mdns) {
    if (announcer.is_running()) {
      announcer.stop();
      app_log->info("mDNS announcer stopped due to settings change");
    }
    return;
  }
  const bool announcing = announcer.is_running();
  if (applied.port == old.port && announcing && applied.mdns_service_name == old.mdns_service_name) return;
  announcer.stop();
  if (auto started = announcer.start(applied.mdns_service_name, applied.port); started) {
    app_log->info("Restarted mDNS announcer with updated settings");
  } else {
    app_log->warn("Failed to restart mDNS announcer on settings save: {}", started.error());
  }
}

}  // namespace

Answer get_settings(CommandServices& services, const CallArgs& /*args*/) {
  return settings_json(services.core.state().settings.copy());
}

Answer get_server_status(CommandServices& services, const CallArgs& /*args*/) {
  return model::to_json(services.core.state().build_server_status(services.core.host()));
}

Answer save_settings(CommandServices& services, const CallArgs& args) {
  auto decoded = settings_arg(args, "save_settings", "settings");
  if (!decoded) return Err{decoded.error()};
  auto& core = services.core;
  auto& state = core.state();
  state::AppSettings settings = std::move(*decoded);
  settings.language = state::normalize_language(settings.language);

  // A store that refuses the settings does not stop them from taking effect now; the caller is
  // told once everything else is done, so the operator knows they will not outlive the program.
  std::optional<std::string> store_error;
  if (auto saved = core.store()->save_app_settings(settings); !saved) {
    store_error = saved.error().display();
    app_log->warn("Failed to persist settings to SQLite: {}", *store_error);
  }

  const bool was_running = is_http_running(state);
  const state::AppSettings old = state.settings.copy();
  std::uint16_t port = settings.port;
  if (was_running && settings.port != old.port) {
    static_cast<void>(core.stop_servers());
    const std::uint16_t found = server::find_free_port(settings.port, services.bind_address);
    if (auto started = core.start_http_server(found, services.server_options, services.bind_address); !started) {
      app_log->error("Failed to restart HTTP server on port {}: {}", found, started.error());
      // Both listeners are down now: the flag, the announcement and the window must not claim
      // otherwise, or booths would keep being sent to a port nobody serves.
      state.server_running = false;
      core.announcer().stop();
      announce_status(core);
      return Err{fmt::format("Failed to restart HTTP server: {}", started.error())};
    }
    port = found;
    state.log_activity(settings.language == "id" ? fmt::format("Server HTTP dimulai ulang di port {}", port)
                                                 : fmt::format("HTTP Server restarted on port {}", port),
                       "info");
  }

  settings.port = port;
  state.settings.set(settings);
  if (was_running) {
    follow_announcer(core, settings, old);
    announce_status(core);
  }
  if (store_error) return Err{*store_error};
  return model::Json();
}

Answer toggle_server(CommandServices& services, const CallArgs& args) {
  const auto start = bool_arg(args, "toggle_server", "start");
  if (!start) return Err{start.error()};
  auto& core = services.core;
  auto& state = core.state();
  const bool running = is_http_running(state);

  if (*start) {
    if (!running) {
      const auto wanted = state.settings.copy();
      if (auto started = core.start_http_server(wanted.port, services.server_options, services.bind_address);
          !started) {
        return Err{started.error()};
      }
      state.server_running = true;
      app_log->info("HTTP server started on port {}", wanted.port);
      if (wanted.enable_mdns) {
        if (auto announced = core.announcer().start(wanted.mdns_service_name, wanted.port); announced) {
          app_log->info("Started mDNS discovery announcer");
        } else {
          app_log->warn("Failed to start mDNS announcer on server start: {}", announced.error());
        }
      }
    }
  } else {
    bool stopped = false;
    if (running) {
      if (auto ended = core.stop_servers(); !ended) return Err{ended.error()};
      core.announcer().stop();
      stopped = true;
    } else if (core.announcer().is_running()) {
      core.announcer().stop();
      stopped = true;
    }
    if (stopped) {
      state.server_running = false;
      app_log->info("HTTP server and mDNS announcer stopped");
    }
  }
  return model::to_json(announce_status(core));
}

}  // namespace tavrin::commands::bodies
