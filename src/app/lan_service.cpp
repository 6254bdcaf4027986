/*
 * Runs one pass on the calling thread: the wanted settings are copied first, then HTTP, the
 * announcement, the status event and the HTTPS task follow. Everything after the port search uses
 * the port found, not the configured one. An HTTP failure ends the pass before anything is
 * announced, marked as running or handed to the HTTPS task.
 */
#include "app/lan_service.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/logging.h"
#include "server/http_server.h"

namespace tavrin::app {

namespace {
const base::NamedLogger app_log{"app_lib"};

struct LanSettings {
  bool auto_start = false;
  std::uint16_t port = 0;
  bool enable_mdns = false;
  std::string service_name;
};
}  // namespace

void auto_start_lan_service(Core& core, const server::ServerOptions& options,
                            const boost::asio::ip::address_v4& bind_address) {
  auto& state = core.state();
  const auto wanted = state.settings.read([](const state::AppSettings& s) {
    return LanSettings{s.auto_start_server, s.port, s.enable_mdns, s.mdns_service_name};
  });
  if (!wanted.auto_start) return;

  const std::uint16_t port = server::find_free_port(wanted.port, bind_address);
  if (port != wanted.port) state.settings.write([port](state::AppSettings& s) { s.port = port; });

  if (auto started = core.start_http_server(port, options, bind_address); !started) {
    app_log->error("Failed to auto-start HTTP server on port {}: {}", port, started.error());
    return;
  }
  // Set before the status below is built from the state; a failed announcement leaves it true.
  state.server_running = true;
  app_log->info("HTTP server started automatically on {}:{}", bind_address.to_string(), port);

  if (wanted.enable_mdns) {
    if (auto announced = core.announcer().start(wanted.service_name, port); announced) {
      app_log->info("Auto-started mDNS discovery announcer");
    } else {
      app_log->warn("Failed to auto-start mDNS announcer: {}", announced.error());
    }
  }
  state.emit_server_status(state::events::ServerStatusChanged, state.build_server_status(core.host()));

  // Chosen now; the task binds it once the certificate is ready.
  const auto above = static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t{port} + 1, 65535));
  // HTTP on 8080 makes this search begin at 8081; on 65535 it begins at 65535, since a 16-bit sum
  // would wrap to 0.
  core.start_https_bridge_task(server::find_free_port(above, bind_address), options, bind_address);
}

}  // namespace tavrin::app
