#pragma once

// Serves one bound listening socket: accepts connections, hands each to a Connection, and stops
// gracefully (no more accepting, open connections closed after their current exchange, whatever
// is still open after the grace period closed by force).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "server/connection.h"
#include "server/router.h"
#include "server/server_options.h"
#include "state/service_slots.h"

namespace tavrin::server {

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // `label` names the listener in log lines ("HTTP"); `scheme` makes the URL it announces.
  static std::shared_ptr<Listener> start(boost::asio::ip::tcp::acceptor acceptor,
                                         std::shared_ptr<router::Router> router, const ServerOptions& options,
                                         std::string label, std::string_view scheme);

  // The slot entry: port, whether serving has ended, stop. It does not keep the listener alive,
  // so the state whose slot holds it never holds the listener in turn.
  std::shared_ptr<state::ListenerHandle> handle() const;

  // Any thread; never waits.
  void request_stop(std::chrono::milliseconds grace);

  Listener(boost::asio::ip::tcp::acceptor acceptor, std::shared_ptr<router::Router> router,
           const ServerOptions& options, std::string label);

 private:
  struct Control;
  class Handle;

  boost::asio::awaitable<void> accept_loop();
  void on_connection_ended(std::uint64_t id);
  void finish_if_done();

  boost::asio::strand<boost::asio::any_io_executor> strand_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::shared_ptr<router::Router> router_;
  ServerOptions options_;
  std::string label_;
  std::shared_ptr<Control> control_;
  boost::asio::steady_timer grace_timer_;
  // Touched only on strand_.
  std::map<std::uint64_t, std::weak_ptr<ConnectionControl>> connections_;
  std::uint64_t next_id_ = 0;
  bool accepting_ = true;
  bool stopping_ = false;
};

}  // namespace tavrin::server
