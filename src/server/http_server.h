#pragma once

// Starting and stopping the LAN listeners, and choosing their ports.

#include <chrono>
#include <cstdint>
#include <memory>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "base/result.h"
#include "server/handlers.h"
#include "server/runtime.h"
#include "server/server_options.h"
#include "server/tls_config.h"
#include "server/upload_budget.h"
#include "state/service_slots.h"

namespace tavrin::server {

// What every listener runs on and with. The bridge listens on all IPv4 interfaces; tests bind
// the loopback address.
struct ServerContext {
  Executors executors;
  ServerOptions options;
  boost::asio::ip::address_v4 bind_address = boost::asio::ip::address_v4::any();
  // Shared by both listeners: the memory of uploads in flight is bounded for the whole bridge.
  std::shared_ptr<UploadBudget> uploads = std::make_shared<UploadBudget>();
};

// How long open connections may finish their exchange after a stop.
inline constexpr std::chrono::milliseconds HttpStopGrace{5000};
inline constexpr std::chrono::milliseconds HttpsStopGrace{1000};

// A listening socket bound the one way both the port search and the listeners bind: SO_REUSEADDR
// (a port in TIME_WAIT is free to take), never SO_REUSEPORT (a port in use is taken).
Result<boost::asio::ip::tcp::acceptor> bind_listener(const boost::asio::any_io_executor& executor,
                                                     const boost::asio::ip::tcp::endpoint& endpoint);

// The first of the preferred port and the 49 above it (never past 65535, never 0) that can be
// bound on `address`; the preferred port itself when none can.
std::uint16_t find_free_port(std::uint16_t preferred,
                             const boost::asio::ip::address_v4& address = boost::asio::ip::address_v4::any());

// Binds the port here, so a conflict is the caller's answer, then serves it with a router over the
// API's services and keeps it in the state's http slot. Refused while that slot holds a listener
// that still serves.
Status start_http_server(const handlers::ApiContext& api, std::uint16_t port, const ServerContext& context);

// Serves the same routes over TLS on `port`, kept in the state's https slot. The port is bound by
// the listener once it runs, so a port in use is no failure here: the listener logs it and ends,
// and the slot then holds a finished entry, which the status reports as no HTTPS and the next
// start replaces. Refused while that slot holds a listener that still serves.
Status start_https_server(const handlers::ApiContext& api, std::uint16_t port, tls::TlsServerConfig tls,
                          const ServerContext& context);

// Stops the HTTPS listener, then the HTTP one; fails only when no HTTP listener was held.
// Never waits for connections to close.
Status stop_servers(state::ServerHandles& handles);

}  // namespace tavrin::server
