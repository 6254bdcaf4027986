#pragma once

// Serves one listening socket: accepts connections, hands each to a Connection (plain or TLS), and
// stops gracefully (no more accepting, open connections closed after their current exchange,
// whatever is still open after the grace period closed by force).

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "server/connection.h"
#include "server/router.h"
#include "server/server_options.h"
#include "state/service_slots.h"

namespace boost::asio::ssl {
class context;
}  // namespace boost::asio::ssl

namespace tavrin::server {

struct ListenerSetup {
  std::shared_ptr<router::Router> router;
  ServerOptions options;
  // Set for HTTPS: every connection is a TLS session over it.
  std::shared_ptr<boost::asio::ssl::context> tls;
  std::string label;   // names the listener in log lines ("HTTP")
  std::string scheme;  // makes the URL it announces
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // Serves a socket the caller has bound (so that a conflict is the caller's answer).
  static std::shared_ptr<Listener> start(boost::asio::ip::tcp::acceptor acceptor, ListenerSetup setup);
  // Binds `endpoint` itself once it runs, after this returns: a failing bind ends the listener
  // with a warning, and its handle then reports it finished.
  static std::shared_ptr<Listener> start_binding(const boost::asio::any_io_executor& executor,
                                                 const boost::asio::ip::tcp::endpoint& endpoint, ListenerSetup setup);

  // The slot entry: port, whether serving has ended, stop. It does not keep the listener alive,
  // so the state whose slot holds it never holds the listener in turn.
  std::shared_ptr<state::ListenerHandle> handle() const;

  // Any thread; never waits. The listening socket is closed before it returns, so the port can be
  // bound again at once; open connections finish on their own time within `grace`.
  void request_stop(std::chrono::milliseconds grace);

  Listener(const boost::asio::any_io_executor& executor, ListenerSetup setup, std::uint16_t port);

 private:
  struct Control;
  class Handle;

  void bind_and_serve(const boost::asio::ip::tcp::endpoint& endpoint);
  void accept_next();
  void on_accept(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);
  bool make_room();
  void serve(boost::asio::ip::tcp::socket socket);
  void stop_on_strand(std::chrono::milliseconds grace);
  void on_connection_ended(std::uint64_t id);
  void finish_if_done();

  boost::asio::any_io_executor executor_;
  boost::asio::strand<boost::asio::any_io_executor> strand_;
  ListenerSetup setup_;
  std::shared_ptr<Control> control_;
  // The acceptor is used from the strand and closed by request_stop from any thread: each use
  // holds the mutex, and nothing under it waits.
  std::mutex acceptor_mutex_;
  boost::asio::ip::tcp::acceptor acceptor_;
  bool stop_requested_ = false;  // under acceptor_mutex_
  // Touched only on strand_.
  boost::asio::steady_timer grace_timer_;
  boost::asio::steady_timer retry_timer_;
  std::map<std::uint64_t, std::weak_ptr<ConnectionControl>> connections_;
  std::uint64_t next_id_ = 0;
  bool accepting_ = true;
  bool stopping_ = false;
};

}  // namespace tavrin::server
