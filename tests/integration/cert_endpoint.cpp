/*
 * A background thread accepts one connection at a time, reads a request head, records it and
 * replies as the current mode says. The test's thread shares the mode and the stop flag with it as
 * atomics, and the recorded heads under a mutex. TLS only wraps the socket; the same answering
 * code runs over either stream.
 */
#include "integration/cert_endpoint.h"

#include <poll.h>

#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

namespace tavrin::testing {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Each entry in extra_headers must bring its own line ending, because Content-Length follows
// directly.
std::string response(int status, const std::string& reason, const std::string& body,
                     const std::string& extra_headers = {}) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: application/json\r\nConnection: close\r\n" + extra_headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

CertEndpoint::CertEndpoint(std::string pair_json, std::shared_ptr<asio::ssl::context> tls)
    : pair_json_(std::move(pair_json)),
      tls_(std::move(tls)),
      acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
  // Binding to port 0 lets the system choose a free port, so the real number is read back here,
  // before the thread starts.
  port_ = acceptor_.local_endpoint().port();
  thread_ = std::thread([this] { serve(); });
}

CertEndpoint::~CertEndpoint() {
  // Set before the join, since the loop in serve() ends only on this flag.
  stopping_ = true;
  thread_.join();
}

std::string CertEndpoint::url(const std::string& scheme) const {
  return scheme + "://127.0.0.1:" + std::to_string(port_) + "/api/print-bridge/cert";
}

std::vector<std::string> CertEndpoint::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void CertEndpoint::serve() {
  while (!stopping_) {
    pollfd waiting{acceptor_.native_handle(), POLLIN, 0};
    // The 20 ms timeout brings the loop back to the stop flag; a blocking accept would hold up the
    // destructor until a client came.
    if (::poll(&waiting, 1, 20) <= 0) continue;
    boost::system::error_code ec;
    tcp::socket socket(io_);
    acceptor_.accept(socket, ec);
    if (ec) continue;
    try {
      if (tls_) {
        asio::ssl::stream<tcp::socket> stream(std::move(socket), *tls_);
        stream.handshake(asio::ssl::stream_base::server);
        answer(stream);
        // The error code overload keeps a client that closes without a TLS goodbye from throwing.
        stream.shutdown(ec);
      } else {
        answer(socket);
      }
    } catch (const std::exception&) {
      // The client went away (a refused certificate, a capped body): the next one is served.
    }
  }
}

template <class Stream>
void CertEndpoint::answer(Stream& stream) {
  asio::streambuf head;
  asio::read_until(stream, head, "\r\n\r\n");
  const std::string text(asio::buffers_begin(head.data()), asio::buffers_end(head.data()));
  {
    std::lock_guard lock(mutex_);
    // read_until may buffer bytes past the blank line, so the text is cut just after it. Recording
    // comes before the reply, so a client that has its answer finds its request listed.
    requests_.push_back(text.substr(0, text.find("\r\n\r\n") + 4));
  }
  std::string reply;
  switch (mode_.load()) {
    case Mode::Pair: reply = response(200, "OK", pair_json_); break;
    case Mode::Forbidden: reply = response(403, "Forbidden", R"({"error":"bad key"})"); break;
    case Mode::Redirect: reply = response(302, "Found", "", "Location: /elsewhere\r\n"); break;
    case Mode::Garbage: reply = response(200, "OK", "<html>not json</html>"); break;
    case Mode::NoMarkers: reply = response(200, "OK", R"({"cert":"MIIBcert","key":"MIIBkey"})"); break;
    case Mode::Endless: {
      asio::write(stream, asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n")));
      const std::string piece(std::size_t{64} * 1024, ' ');
      while (!stopping_) asio::write(stream, asio::buffer(piece));  // throws once the client closes
      // The reply has already been streamed, so the final write is skipped.
      return;
    }
  }
  asio::write(stream, asio::buffer(reply));
}

}  // namespace tavrin::testing
