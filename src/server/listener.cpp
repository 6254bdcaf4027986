/*
 * Runs the accept loop, the connection table and the shutdown on one strand, so that state needs
 * no lock; only the acceptor and the stop flag are shared with other threads, under a mutex. An
 * accepted socket passes from accept_next through on_accept and make_room to serve, which spawns
 * its coroutine and enters it in the table. A stop closes the acceptor at once and leaves the rest
 * to the strand. Pending handlers hold the listener alive, and finish_if_done marks the end once
 * accepting has ceased and the table is empty.
 */
#include "server/listener.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "base/logging.h"
#include "server/http_server.h"

namespace tavrin::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

// After a failed accept (out of descriptors, for one), a pause instead of a busy loop.
constexpr std::chrono::milliseconds AcceptRetryDelay{100};

const base::NamedLogger server_log{"app_lib::server"};

}  // namespace

// Shared by the listener and its handles, so port and finished stay readable after the listener is
// gone. The link back is weak because the listener owns this object, and finished is atomic
// because handles read it off the strand.
struct Listener::Control {
  std::string label;
  std::uint16_t port = 0;
  std::atomic<bool> finished{false};
  std::weak_ptr<Listener> listener;
};

class Listener::Handle : public state::ListenerHandle {
 public:
  explicit Handle(std::shared_ptr<Control> control) : control_(std::move(control)) {}
  std::uint16_t port() const override { return control_->port; }
  bool is_finished() const override { return control_->finished.load(); }
  void stop(std::chrono::milliseconds grace) override {
    if (auto listener = control_->listener.lock()) listener->request_stop(grace);
    server_log->info("{} server stopped successfully", control_->label);
  }

 private:
  std::shared_ptr<Control> control_;
};

Listener::Listener(const asio::any_io_executor& executor, ListenerSetup setup, std::uint16_t port)
    : executor_(executor),
      strand_(asio::make_strand(executor)),
      setup_(std::move(setup)),
      control_(std::make_shared<Control>()),
      acceptor_(strand_),
      grace_timer_(strand_),
      retry_timer_(strand_) {
  control_->label = setup_.label;
  control_->port = port;
}

std::shared_ptr<Listener> Listener::start(tcp::acceptor acceptor, ListenerSetup setup) {
  boost::system::error_code ec;
  const auto local = acceptor.local_endpoint(ec);
  auto listener = std::make_shared<Listener>(acceptor.get_executor(), std::move(setup), local.port());
  // Set here, not in the constructor, because a weak pointer to the listener needs the shared_ptr
  // that make_shared returns.
  listener->control_->listener = listener;
  listener->acceptor_ = std::move(acceptor);
  server_log->info("Embedded {} server listening on {}://{}:{}", listener->setup_.label, listener->setup_.scheme,
                   local.address().to_string(), local.port());
  asio::dispatch(listener->strand_, [listener] { listener->accept_next(); });
  return listener;
}

std::shared_ptr<Listener> Listener::start_binding(const asio::any_io_executor& executor, const tcp::endpoint& endpoint,
                                                  ListenerSetup setup) {
  auto listener = std::make_shared<Listener>(executor, std::move(setup), endpoint.port());
  listener->control_->listener = listener;
  asio::post(listener->strand_, [listener, endpoint] { listener->bind_and_serve(endpoint); });
  return listener;
}

std::shared_ptr<state::ListenerHandle> Listener::handle() const { return std::make_shared<Handle>(control_); }

void Listener::bind_and_serve(const tcp::endpoint& endpoint) {
  // Written before the bind, so that a failing bind reads as a listener that could not serve.
  server_log->info("Embedded {} server listening on {}://{}:{}", setup_.label, setup_.scheme,
                   endpoint.address().to_string(), endpoint.port());
  std::optional<std::string> failure;
  {
    std::lock_guard lock(acceptor_mutex_);
    // A stop may come before this runs; binding then would open a socket that request_stop has
    // already passed by.
    if (!stop_requested_) {
      auto bound = bind_listener(strand_, endpoint);
      if (bound) {
        acceptor_ = std::move(*bound);
      } else {
        failure = bound.error();
      }
    }
  }
  if (failure) server_log->warn("{} server terminated with an error: {}", setup_.label, *failure);
  // After a failed bind or an early stop the acceptor is not open, so this call ends the listener
  // instead of accepting.
  accept_next();
}

// Keeps at most one accept pending: each outcome leads back here, directly or through the retry
// timer. Once the acceptor is closed, no further accept is started and the listener can finish.
void Listener::accept_next() {
  {
    std::lock_guard lock(acceptor_mutex_);
    if (!stop_requested_ && acceptor_.is_open()) {
      // Each connection runs on a strand of its own.
      acceptor_.async_accept(asio::make_strand(executor_),
                             asio::bind_executor(strand_, [self = shared_from_this()](
                                                              const boost::system::error_code& ec, tcp::socket socket) {
                               self->on_accept(ec, std::move(socket));
                             }));
      return;
    }
  }
  accepting_ = false;
  finish_if_done();
}

void Listener::on_accept(const boost::system::error_code& ec, tcp::socket socket) {
  if (ec == asio::error::operation_aborted || stopping_) {
    accept_next();  // ends accepting once the stop has closed the acceptor
    return;
  }
  if (ec) {
    server_log->warn("{} server could not accept a connection: {}", setup_.label, ec.message());
    retry_timer_.expires_after(AcceptRetryDelay);
    // The error code is ignored on purpose: a stop cancels this timer, and accept_next must still
    // run to clear accepting_.
    retry_timer_.async_wait([self = shared_from_this()](const boost::system::error_code&) { self->accept_next(); });
    return;
  }
  if (make_room()) {
    serve(std::move(socket));
  } else {
    boost::system::error_code ignored;
    socket.close(ignored);
  }
  accept_next();
}

// At the limit, gives up the connection that has been idle longest. With a limit of 2 and
// connections idle since second 4 and second 9, the one from 4 is closed. Connections without an
// idle time are passed over; if none has one, the newcomer is turned away.
bool Listener::make_room() {
  if (connections_.size() < setup_.options.max_connections) return true;
  std::shared_ptr<ConnectionControl> idlest;
  std::chrono::steady_clock::time_point idle_since{};
  for (const auto& [id, weak] : connections_) {
    auto connection = weak.lock();
    if (!connection) continue;
    const auto since = connection->idle_since();
    if (since && (!idlest || *since < idle_since)) {
      idlest = std::move(connection);
      idle_since = *since;
    }
  }
  if (!idlest) return false;
  // Its entry goes when its coroutine ends; the newcomer is served meanwhile.
  idlest->force_close();
  return true;
}

void Listener::serve(tcp::socket socket) {
  boost::system::error_code peer_error;
  std::optional<tcp::endpoint> peer = socket.remote_endpoint(peer_error);
  // The peer may already have gone; the connection is then served without a known address.
  if (peer_error) peer.reset();
  const auto executor = socket.get_executor();
  const auto id = next_id_++;
  // The completion holds the connection: its coroutine refers to it until the end.
  const auto run = [&](const auto& connection) {
    // Entered before the coroutine is spawned, so on_connection_ended finds the entry however soon
    // the coroutine ends. That handler is bound to strand_, as the table is touched only there.
    connections_.emplace(id, connection);
    asio::co_spawn(executor, connection->run(),
                   asio::bind_executor(strand_, [self = shared_from_this(), id, connection](const std::exception_ptr&) {
                     self->on_connection_ended(id);
                   }));
  };
  if (setup_.tls) {
    using TlsStream = beast::ssl_stream<beast::tcp_stream>;
    run(std::make_shared<Connection<TlsStream>>(TlsStream(beast::tcp_stream(std::move(socket)), *setup_.tls), peer,
                                                setup_.router, setup_.options));
  } else {
    run(std::make_shared<Connection<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)), peer, setup_.router,
                                                        setup_.options));
  }
}

void Listener::request_stop(std::chrono::milliseconds grace) {
  {
    std::lock_guard lock(acceptor_mutex_);
    // Only the first stop counts: a later call with another grace changes nothing.
    if (stop_requested_) return;
    stop_requested_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
  }
  // Closing the acceptor aborts a pending accept, whose handler clears accepting_; timers and
  // connections are left to the strand.
  asio::post(strand_, [self = shared_from_this(), grace] { self->stop_on_strand(grace); });
}

void Listener::stop_on_strand(std::chrono::milliseconds grace) {
  stopping_ = true;
  server_log->info("{} server received graceful shutdown signal", setup_.label);
  for (auto& [id, weak] : connections_) {
    if (auto connection = weak.lock()) connection->request_close();
  }
  // Wakes a waiting retry now, so shutdown need not sit out the rest of its 100 ms.
  retry_timer_.cancel();
  grace_timer_.expires_after(grace);
  grace_timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    // Cancelled by finish_if_done: no connection is left to force.
    if (ec) return;
    for (auto& [id, weak] : self->connections_) {
      if (auto connection = weak.lock()) connection->force_close();
    }
  });
  finish_if_done();
}

void Listener::on_connection_ended(std::uint64_t id) {
  connections_.erase(id);
  finish_if_done();
}

// Called wherever one of its conditions may have become true, since the last accept and the last
// connection can end in either order. The finished check keeps the closing log line to one.
void Listener::finish_if_done() {
  if (accepting_ || !connections_.empty() || control_->finished.load()) return;
  grace_timer_.cancel();
  control_->finished = true;
  server_log->info("{} server has shut down", setup_.label);
}

}  // namespace tavrin::server
