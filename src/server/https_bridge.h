#pragma once

// The task that brings up HTTPS once per program start: it provisions the bridge certificate,
// starts the HTTPS listener with it and tells the window. Nothing else starts the HTTPS listener.

#include <functional>
#include <stop_token>

#include "base/result.h"
#include "platform/host_facts.h"
#include "platform/http_fetch.h"
#include "server/cert_provisioning.h"
#include "server/tls_config.h"
#include "state/app_state.h"

namespace tavrin::server {

struct HttpsBridge {
  state::AppState& state;
  const platform::HostFacts& host;
  const platform::HttpFetch& fetch;
  tls::CertSource source;
  // start_https_server on the port chosen when the task was started.
  std::function<Status(tls::TlsServerConfig)> start_https;
};

// Blocks (file system, network): run it on the blocking pool. Every failure is logged and leaves
// HTTPS off; success raises "server-status-changed" once. `stop` ends a download early.
void run_https_bridge_task(const HttpsBridge& bridge, std::stop_token stop);

}  // namespace tavrin::server
