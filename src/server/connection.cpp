#include "server/connection.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "base/logging.h"

namespace tavrin::server {

namespace {
const base::NamedLogger server_log{"app_lib::server"};
}  // namespace
namespace {

namespace beast = boost::beast;
namespace asio = boost::asio;
using asio::ip::tcp;

constexpr auto NoThrow = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t IdleReadSize = 4096;

using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// The steps that differ between plain and TLS connections.
asio::awaitable<bool> start_session(beast::tcp_stream&, const ServerOptions&) { co_return true; }

asio::awaitable<bool> start_session(TlsStream& stream, const ServerOptions& options) {
  beast::get_lowest_layer(stream).expires_after(options.handshake_timeout);
  auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, NoThrow);
  co_return !ec;
}

void shutdown_send(beast::tcp_stream& stream) {
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> end_session(beast::tcp_stream& stream, const ServerOptions&) {
  shutdown_send(stream);
  co_return;
}

asio::awaitable<void> end_session(TlsStream& stream, const ServerOptions& options) {
  // close_notify first, so that the client can tell the end of the answer from a cut connection;
  // a client that closes without its own close_notify ends the wait.
  beast::get_lowest_layer(stream).expires_after(options.linger_timeout);
  auto [ec] = co_await stream.async_shutdown(NoThrow);
  static_cast<void>(ec);
  shutdown_send(beast::get_lowest_layer(stream));
}

std::string describe_body_error(const beast::error_code& ec) {
  if (ec == beast::error::timeout) return "request body timed out";
  if (ec == beast::http::error::partial_message) return "request body broke off";
  return ec.message();
}

bool is_http_syntax_error(const beast::error_code& ec) {
  return ec.category() == beast::http::make_error_code(beast::http::error::bad_target).category() &&
         ec != beast::http::error::end_of_stream && ec != beast::http::error::partial_message;
}

}  // namespace

template <class Stream>
class Connection<Stream>::Body : public BodySource {
 public:
  Body(Connection& connection, bool expects_continue)
      : connection_(connection),
        expects_continue_(expects_continue),
        deadline_(std::chrono::steady_clock::now() + connection.options_.body_timeout) {}

  asio::awaitable<Result<std::span<const std::uint8_t>>> read_some() override {
    if (failure_) co_return Err{*failure_};
    auto& parser = *connection_.parser_;
    if (parser.is_done()) co_return std::span<const std::uint8_t>();
    if (expects_continue_) {
      // The client holds the body back until told to send it; only a handler that reads asks.
      expects_continue_ = false;
      beast::http::response<beast::http::empty_body> interim{beast::http::status::continue_, 11};
      beast::get_lowest_layer(connection_.stream_).expires_after(connection_.options_.write_timeout);
      auto [ec, written] = co_await beast::http::async_write(connection_.stream_, interim, NoThrow);
      if (ec) co_return fail(ec.message());
    }
    auto& chunk = connection_.chunk_;
    chunk.resize(connection_.options_.body_chunk_size);
    // Beast reads no more than the buffer's free room at a time; without room a large body would
    // come in the few kilobytes left over from the header.
    connection_.buffer_.reserve(connection_.buffer_.size() + connection_.options_.body_chunk_size);
    const auto limit = connection_.options_.body_limit;
    for (;;) {
      auto& body = parser.get().body();
      body.data = chunk.data();
      body.size = chunk.size();
      body.more = true;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline_) co_return fail(describe_body_error(beast::error::timeout));
      beast::get_lowest_layer(connection_.stream_)
          .expires_at(std::min(now + connection_.options_.body_read_timeout, deadline_));
      auto [ec, read] =
          co_await beast::http::async_read_some(connection_.stream_, connection_.buffer_, parser, NoThrow);
      if (ec == beast::http::error::need_buffer) ec = {};
      if (ec) co_return fail(describe_body_error(ec));
      const std::size_t got = chunk.size() - body.size;
      if (got == 0) {
        if (parser.is_done()) co_return std::span<const std::uint8_t>();
        continue;
      }
      total_ += got;
      if (total_ > limit) {
        // What fits under the limit is still handed over; the next read fails.
        const std::size_t within = got - (total_ - limit);
        static_cast<void>(fail("length limit exceeded"));
        if (within == 0) co_return Err{*failure_};
        co_return std::span<const std::uint8_t>(chunk.data(), within);
      }
      co_return std::span<const std::uint8_t>(chunk.data(), got);
    }
  }

  bool has_failed() const { return failure_.has_value(); }

  std::optional<std::uint64_t> remaining_hint() const override {
    const auto declared = connection_.parser_->content_length();
    const auto limit = connection_.options_.body_limit;
    if (!declared || total_ >= limit) return std::nullopt;
    return std::min(*declared, limit) - std::min(total_, *declared);
  }

 private:
  Result<std::span<const std::uint8_t>> fail(std::string reason) {
    failure_ = std::move(reason);
    return Err{*failure_};
  }

  Connection& connection_;
  bool expects_continue_;
  std::chrono::steady_clock::time_point deadline_;
  std::uint64_t total_ = 0;
  std::optional<std::string> failure_;
};

template <class Stream>
Connection<Stream>::Connection(Stream stream, std::optional<tcp::endpoint> peer, std::shared_ptr<router::Router> router,
                               const ServerOptions& options)
    : stream_(std::move(stream)),
      peer_(std::move(peer)),
      router_(std::move(router)),
      options_(options),
      // Bounded so that what the body limit does not count (chunk-size lines with their extensions,
      // trailers) cannot grow without end: past this the read fails and the connection closes.
      buffer_(options.header_limit + 2 * options.body_chunk_size + IdleReadSize) {}

template <class Stream>
asio::awaitable<void> Connection<Stream>::run() {
  try {
    if (!co_await start_session(stream_, options_)) {
      beast::get_lowest_layer(stream_).close();
      co_return;
    }
    for (;;) {
      const bool ready = co_await wait_for_request();
      if (!ready) break;
      const bool keep_open = co_await serve_request();
      if (!keep_open || closing_) break;
    }
    co_await close(unread_input_);
  } catch (const std::exception& e) {
    server_log->warn("connection ended with an error: {}", e.what());
  }
}

template <class Stream>
void Connection<Stream>::request_close() {
  asio::post(stream_.get_executor(), [self = this->shared_from_this()] {
    self->closing_ = true;
    if (self->waiting_) beast::get_lowest_layer(self->stream_).cancel();
  });
}

template <class Stream>
void Connection<Stream>::force_close() {
  asio::post(stream_.get_executor(), [self = this->shared_from_this()] {
    self->closing_ = true;
    beast::get_lowest_layer(self->stream_).close();
  });
}

template <class Stream>
std::optional<std::chrono::steady_clock::time_point> Connection<Stream>::idle_since() const {
  const auto ticks = idle_since_ticks_.load();
  if (ticks == 0) return std::nullopt;
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}

template <class Stream>
asio::awaitable<bool> Connection<Stream>::wait_for_request() {
  if (buffer_.size() > 0) co_return true;  // the next request came with the last one
  if (closing_) co_return false;
  beast::get_lowest_layer(stream_).expires_after(options_.idle_timeout);
  waiting_ = true;
  idle_since_ticks_ = std::max<std::int64_t>(1, std::chrono::steady_clock::now().time_since_epoch().count());
  auto [ec, read] = co_await stream_.async_read_some(buffer_.prepare(IdleReadSize), NoThrow);
  idle_since_ticks_ = 0;
  waiting_ = false;
  if (ec) co_return false;
  buffer_.commit(read);
  co_return !closing_;
}

template <class Stream>
asio::awaitable<bool> Connection<Stream>::serve_request() {
  namespace http = beast::http;
  parser_.emplace();
  parser_->header_limit(options_.header_limit);
  // The body limit is counted on the bytes read (Body), never checked against a declared length.
  parser_->body_limit(boost::none);
  beast::get_lowest_layer(stream_).expires_after(options_.header_timeout);
  auto [ec, read] = co_await http::async_read_header(stream_, buffer_, *parser_, NoThrow);
  if (ec == http::error::header_limit) {
    auto refusal = empty_response(http::status::request_header_fields_too_large);
    co_await answer_and_close(refusal);
    co_return false;
  }
  if (is_http_syntax_error(ec)) {
    auto refusal = empty_response(http::status::bad_request);
    co_await answer_and_close(refusal);
    co_return false;
  }
  if (ec) co_return false;  // closed, timed out or cancelled before a whole header came

  const auto& header = parser_->get().base();
  const bool expects_continue = header.version() >= 11 && beast::iequals(header[http::field::expect], "100-continue");
  Body body(*this, expects_continue);
  Request request{header, peer_, body};
  Response response = co_await router_->handle(request);

  // An answer that left input unread ends the connection: what follows cannot be told apart from
  // a next request. So does a body cut off at the limit, even when its last bytes were buffered.
  unread_input_ = !parser_->is_done();
  const bool keep_alive = !unread_input_ && !body.has_failed() && parser_->keep_alive() && !closing_;
  response.version(header.version() == 10 ? 10 : 11);
  response.keep_alive(keep_alive);
  const bool written = co_await write(response, header.method() == http::verb::head);
  if (!written) unread_input_ = false;  // nothing more to tell the client
  co_return written&& keep_alive;
}

template <class Stream>
asio::awaitable<bool> Connection<Stream>::write(Response& response, bool header_only) {
  namespace http = beast::http;
  beast::get_lowest_layer(stream_).expires_after(options_.write_timeout);
  if (header_only) {
    http::response_serializer<http::string_body> serializer(response);
    auto [ec, written] = co_await http::async_write_header(stream_, serializer, NoThrow);
    co_return !ec;
  }
  auto [ec, written] = co_await http::async_write(stream_, response, NoThrow);
  co_return !ec;
}

template <class Stream>
asio::awaitable<void> Connection<Stream>::answer_and_close(Response& response) {
  response.keep_alive(false);
  unread_input_ = co_await write(response, false);
}

template <class Stream>
asio::awaitable<void> Connection<Stream>::close(bool drain) {
  auto& lowest = beast::get_lowest_layer(stream_);
  co_await end_session(stream_, options_);
  if (drain) {
    // Closing with unread input would reset the connection and could destroy the answer before
    // the client has read it.
    lowest.expires_after(options_.linger_timeout);
    std::array<char, 16 * 1024> scratch{};
    for (;;) {
      auto [ec, read] = co_await lowest.async_read_some(asio::buffer(scratch), NoThrow);
      if (ec) break;
    }
  }
  lowest.close();
}

template class Connection<beast::tcp_stream>;
template class Connection<TlsStream>;

}  // namespace tavrin::server
