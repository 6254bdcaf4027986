#pragma once

// The read-only handlers of the LAN API, and what every handler works with.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "platform/host_facts.h"
#include "queue/queue.h"
#include "server/request.h"
#include "state/app_state.h"

namespace tavrin::server::handlers {

// The services behind the LAN API, by reference: the composition root owns them and stops the
// listeners and the runtime (whose handlers hold this) before it releases any of them.
struct ApiContext {
  state::AppState& state;
  queue::QueueManager& queue;
  const platform::HostFacts& host;
};

Response handle_ping();
Response handle_status(const ApiContext& api);
Response handle_printers(const state::AppState& state);
// Reads the store on the blocking pool. The arguments must outlive the call (the router's own).
boost::asio::awaitable<Response> handle_queue(queue::QueueManager& queue, const boost::asio::any_io_executor& blocking);

}  // namespace tavrin::server::handlers
