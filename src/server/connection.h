#pragma once

// One client connection: requests read one after another (HTTP/1.1 keep-alive), each handed to
// the router with the peer's address and a body that is read only as the handler asks for it.
//
// The class is a template over the stream so that the TLS listener serves through the same code;
// the stream-specific steps (handshake, closing) are overloads of start_session / end_session.
// Instantiated for boost::beast::tcp_stream and boost::beast::ssl_stream<tcp_stream>.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

#include "server/body_source.h"
#include "server/router.h"
#include "server/server_options.h"

namespace tavrin::server {

// A connection as its listener sees it.
class ConnectionControl {
 public:
  virtual ~ConnectionControl() = default;
  // Closes once the exchange in progress is answered; at once when waiting for a request.
  virtual void request_close() = 0;
  // Closes now, dropping an exchange in progress.
  virtual void force_close() = 0;
  // Since when it has been waiting for a request; nothing while a handshake or an exchange is in
  // progress. Any thread.
  virtual std::optional<std::chrono::steady_clock::time_point> idle_since() const = 0;
};

template <class Stream>
class Connection : public ConnectionControl, public std::enable_shared_from_this<Connection<Stream>> {
 public:
  Connection(Stream stream, std::optional<boost::asio::ip::tcp::endpoint> peer, std::shared_ptr<router::Router> router,
             const ServerOptions& options);

  // Serves requests until the client leaves, a time-out or a limit ends the connection, or it is
  // asked to close. Runs on the stream's executor (a strand); never throws.
  boost::asio::awaitable<void> run();

  void request_close() override;
  void force_close() override;
  std::optional<std::chrono::steady_clock::time_point> idle_since() const override;

 private:
  class Body;
  using Parser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

  boost::asio::awaitable<bool> wait_for_request();
  // Reads one request and answers it; false when the connection must close afterwards.
  boost::asio::awaitable<bool> serve_request();
  boost::asio::awaitable<bool> write(Response& response, bool header_only);
  boost::asio::awaitable<void> answer_and_close(Response& response);
  boost::asio::awaitable<void> close(bool drain);

  Stream stream_;
  std::optional<boost::asio::ip::tcp::endpoint> peer_;
  std::shared_ptr<router::Router> router_;
  ServerOptions options_;
  boost::beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  std::vector<std::uint8_t> chunk_;
  bool waiting_ = false;  // idle between requests
  // steady_clock ticks since its epoch while waiting_; 0 otherwise. Read by the listener's strand.
  std::atomic<std::int64_t> idle_since_ticks_{0};
  bool closing_ = false;
  bool unread_input_ = false;  // the client may still be sending
};

}  // namespace tavrin::server
