/*
 * Opens listening sockets and starts and stops the HTTP and HTTPS listeners of the LAN API. Each
 * start works inside an update of its shared slot, builds a router and leaves the new listener's
 * handle there, from where stop_servers takes it. HTTP binds first, so a taken port comes back as
 * an error; HTTPS passes its endpoint on for the listener to bind.
 */
#include "server/http_server.h"

#include <algorithm>

#include <fmt/format.h>

#include "server/listener.h"
#include "server/router.h"

namespace tavrin::server {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

constexpr std::uint32_t PortCandidates = 50;
constexpr std::uint32_t HighestPort = 65535;

}  // namespace

Result<tcp::acceptor> bind_listener(const asio::any_io_executor& executor, const tcp::endpoint& endpoint) {
  tcp::acceptor acceptor(executor);
  boost::system::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  // Has to come before bind to count. On POSIX systems it lets a restarted server take its port
  // while old connections are still in TIME_WAIT.
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Err{ec.message()};
  return acceptor;
}

std::uint16_t find_free_port(std::uint16_t preferred, const asio::ip::address_v4& address) {
  asio::io_context probe_context;
  for (std::uint32_t n = 0; n < PortCandidates; ++n) {
    // Added in 32 bits and capped, so the number cannot wrap round to low ports: from 65530 the
    // candidates are 65530 to 65535, and the remaining rounds stay at 65535.
    const auto candidate = static_cast<std::uint16_t>(std::min<std::uint32_t>(preferred + n, HighestPort));
    // Binding to port 0 would succeed on a port the system picks, and the useless 0 would be
    // returned.
    if (candidate == 0) continue;
    auto probe = bind_listener(probe_context.get_executor(), tcp::endpoint(address, candidate));
    if (probe) return candidate;  // closed as it goes out of scope
  }
  // With no candidate free the preferred port is returned all the same, so a result is no proof
  // that the port can be bound.
  return preferred;
}

Status start_http_server(const handlers::ApiContext& api, std::uint16_t port, const ServerContext& context) {
  // The slot stays locked through the bind: nothing in it waits, and two starts cannot both bind.
  return api.state.servers.update_http([&](std::shared_ptr<state::ListenerHandle>& slot) -> Status {
    // A handle whose listener has finished does not block a new start; it is replaced below.
    if (slot && !slot->is_finished()) return Err{"HTTP server is already running"};
    const auto address = fmt::format("{}:{}", context.bind_address.to_string(), port);
    auto acceptor = bind_listener(context.executors.io, tcp::endpoint(context.bind_address, port));
    if (!acceptor) return Err{fmt::format("Failed to bind to {}: {}", address, acceptor.error())};
    auto router = router::create_router(api, context.executors, context.uploads);
    auto listener =
        Listener::start(std::move(*acceptor), {std::move(router), context.options, nullptr, "HTTP", "http"});
    slot = listener->handle();
    return {};
  });
}

Status start_https_server(const handlers::ApiContext& api, std::uint16_t port, tls::TlsServerConfig tls,
                          const ServerContext& context) {
  return api.state.servers.update_https([&](std::shared_ptr<state::ListenerHandle>& slot) -> Status {
    if (slot && !slot->is_finished()) return Err{"HTTPS server is already running"};
    auto router = router::create_router(api, context.executors, context.uploads);
    auto listener =
        Listener::start_binding(context.executors.io, tcp::endpoint(context.bind_address, port),
                                {std::move(router), context.options, std::move(tls.context), "HTTPS", "https"});
    slot = listener->handle();
    return {};
  });
}

Status stop_servers(state::ServerHandles& handles) {
  // HTTPS is stopped whether or not HTTP runs; the result speaks of HTTP alone.
  if (auto https = handles.take_https()) https->stop(HttpsStopGrace);
  auto http = handles.take_http();
  if (!http) return Err{"HTTP server is not running"};
  http->stop(HttpStopGrace);
  return {};
}

}  // namespace tavrin::server
