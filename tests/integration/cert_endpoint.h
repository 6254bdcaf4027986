#pragma once

// A certificate service of the test's own on 127.0.0.1, plain or over TLS, that answers each
// request the way it is told and records the request's head as it came.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

namespace tavrin::testing {

class CertEndpoint {
 public:
  enum class Mode {
    Pair,       // 200 with the pair it was given
    Forbidden,  // 403
    Redirect,   // 302 to a path that would answer the pair
    Garbage,    // 200 with a body that is not JSON
    NoMarkers,  // 200 with a pair whose texts lack the PEM markers
    Endless,    // 200 with a body that never ends
  };

  // `pair_json` is the body of Mode::Pair; `tls` makes it an HTTPS endpoint.
  explicit CertEndpoint(std::string pair_json, std::shared_ptr<boost::asio::ssl::context> tls = nullptr);
  ~CertEndpoint();
  CertEndpoint(const CertEndpoint&) = delete;
  CertEndpoint& operator=(const CertEndpoint&) = delete;

  void set_mode(Mode mode) { mode_ = mode; }
  std::uint16_t port() const { return port_; }
  std::string url(const std::string& scheme = "http") const;
  // The heads of the requests received so far, in order.
  std::vector<std::string> requests() const;

 private:
  template <class Stream>
  void answer(Stream& stream);
  void serve();

  std::string pair_json_;
  std::shared_ptr<boost::asio::ssl::context> tls_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::atomic<Mode> mode_{Mode::Pair};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace tavrin::testing
