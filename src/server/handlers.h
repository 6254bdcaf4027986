#pragma once

// The read-only handlers of the LAN API. Each takes the shared state and nothing of the request.

#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "server/request.h"
#include "state/app_state.h"

namespace tavrin::server::handlers {

Response handle_ping();
Response handle_status(state::AppState& state, const platform::HostFacts& host);
Response handle_printers(const state::AppState& state);
// Reads the store on the blocking pool. The arguments must outlive the call (the router's own).
boost::asio::awaitable<Response> handle_queue(const std::shared_ptr<state::AppState>& state,
                                              const boost::asio::any_io_executor& blocking);

}  // namespace tavrin::server::handlers
