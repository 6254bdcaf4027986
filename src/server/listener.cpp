#include "server/listener.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "base/logging.h"

namespace tavrin::server {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

constexpr auto NoThrow = asio::as_tuple(asio::use_awaitable);
// After a failed accept (out of descriptors, for one), a pause instead of a busy loop.
constexpr std::chrono::milliseconds AcceptRetryDelay{100};

const base::NamedLogger server_log{"app_lib::server"};

}  // namespace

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

Listener::Listener(tcp::acceptor acceptor, std::shared_ptr<router::Router> router, const ServerOptions& options,
                   std::string label)
    : strand_(asio::make_strand(acceptor.get_executor())),
      acceptor_(std::move(acceptor)),
      router_(std::move(router)),
      options_(options),
      label_(std::move(label)),
      control_(std::make_shared<Control>()),
      grace_timer_(strand_) {}

std::shared_ptr<Listener> Listener::start(tcp::acceptor acceptor, std::shared_ptr<router::Router> router,
                                          const ServerOptions& options, std::string label, std::string_view scheme) {
  boost::system::error_code ec;
  const auto local = acceptor.local_endpoint(ec);
  const auto port = local.port();
  auto listener = std::make_shared<Listener>(std::move(acceptor), std::move(router), options, std::move(label));
  listener->control_->label = listener->label_;
  listener->control_->port = port;
  listener->control_->listener = listener;
  server_log->info("Embedded {} server listening on {}://{}:{}", listener->label_, scheme, local.address().to_string(),
                   port);
  asio::co_spawn(listener->strand_, listener->accept_loop(),
                 asio::bind_executor(listener->strand_, [listener](const std::exception_ptr& error) {
                   if (error) {
                     try {
                       std::rethrow_exception(error);
                     } catch (const std::exception& e) {
                       server_log->warn("{} server terminated with an error: {}", listener->label_, e.what());
                     }
                   }
                   listener->accepting_ = false;
                   listener->finish_if_done();
                 }));
  return listener;
}

std::shared_ptr<state::ListenerHandle> Listener::handle() const { return std::make_shared<Handle>(control_); }

asio::awaitable<void> Listener::accept_loop() {
  while (!stopping_) {
    // Each connection runs on a strand of its own. Named first: g++ 12 destroys temporaries of a
    // co_await expression twice.
    auto connection_strand = asio::make_strand(acceptor_.get_executor());
    auto [ec, socket] = co_await acceptor_.async_accept(connection_strand, NoThrow);
    if (stopping_ || ec == asio::error::operation_aborted) break;
    if (ec) {
      server_log->warn("{} server could not accept a connection: {}", label_, ec.message());
      grace_timer_.expires_after(AcceptRetryDelay);
      auto [wait_error] = co_await grace_timer_.async_wait(NoThrow);
      static_cast<void>(wait_error);
      continue;
    }
    boost::system::error_code peer_error;
    std::optional<tcp::endpoint> peer = socket.remote_endpoint(peer_error);
    if (peer_error) peer.reset();
    const auto executor = socket.get_executor();
    auto connection = std::make_shared<Connection<boost::beast::tcp_stream>>(
        boost::beast::tcp_stream(std::move(socket)), peer, router_, options_);
    const auto id = next_id_++;
    connections_.emplace(id, connection);
    asio::co_spawn(executor, connection->run(),
                   asio::bind_executor(strand_, [self = shared_from_this(), id, connection](const std::exception_ptr&) {
                     self->on_connection_ended(id);
                   }));
  }
}

void Listener::request_stop(std::chrono::milliseconds grace) {
  asio::post(strand_, [self = shared_from_this(), grace] {
    if (self->stopping_) return;
    self->stopping_ = true;
    server_log->info("{} server received graceful shutdown signal", self->label_);
    boost::system::error_code ignored;
    self->acceptor_.close(ignored);
    for (auto& [id, weak] : self->connections_) {
      if (auto connection = weak.lock()) connection->request_close();
    }
    self->grace_timer_.expires_after(grace);
    self->grace_timer_.async_wait([self](const boost::system::error_code& ec) {
      if (ec) return;
      for (auto& [id, weak] : self->connections_) {
        if (auto connection = weak.lock()) connection->force_close();
      }
    });
    self->finish_if_done();
  });
}

void Listener::on_connection_ended(std::uint64_t id) {
  connections_.erase(id);
  finish_if_done();
}

void Listener::finish_if_done() {
  if (accepting_ || !connections_.empty() || control_->finished.load()) return;
  grace_timer_.cancel();
  control_->finished = true;
  server_log->info("{} server has shut down", label_);
}

}  // namespace tavrin::server
