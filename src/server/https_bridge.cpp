/*
 * Chains certificate provisioning, listener start and status event, each step running only when
 * the one before it succeeded. Failed results and standard exceptions end here as a warning, since
 * the task returns nothing to its caller.
 */
#include "server/https_bridge.h"

#include <exception>

#include "base/logging.h"

namespace tavrin::server {
namespace {
const base::NamedLogger app_log{"app_lib"};
}  // namespace

void run_https_bridge_task(const HttpsBridge& bridge, std::stop_token stop) {
  try {
    auto config = tls::provision_tls_config(bridge.host, bridge.fetch, bridge.source, std::move(stop));
    if (!config) {
      app_log->warn("HTTPS bridge listener disabled (TLS cert unavailable): {}", config.error());
      return;
    }
    if (auto started = bridge.start_https(std::move(*config)); !started) {
      app_log->warn("Failed to start HTTPS bridge listener: {}", started.error());
      return;
    }
    // Built only after the start, so the status can take in the new listener.
    bridge.state.emit_server_status(state::events::ServerStatusChanged, bridge.state.build_server_status(bridge.host));
  } catch (const std::exception& e) {
    app_log->warn("HTTPS bridge listener disabled (TLS cert unavailable): {}", e.what());
  }
}

}  // namespace tavrin::server
