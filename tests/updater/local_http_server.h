/*
 * Runs one background thread that takes connections one after another, reads a single request from
 * each, answers and closes. The test thread sets routes and reads the request log while that
 * thread serves, so both go through one mutex. The thread starts in the constructor and ends after
 * the destructor has set the stop flag and woken the blocked accept.
 */
#pragma once

// A small HTTP server of the test's own on 127.0.0.1: each path answers what the test set for it.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace tavrin::updater::testing {

struct Route {
  unsigned status = 200;
  std::string body;
  bool chunked = false;  // sent without a length
};

class LocalHttpServer {
 public:
  // Port 0 lets the system pick a free port; url() reads the chosen one back.
  LocalHttpServer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { serve(); });
  }
  ~LocalHttpServer() {
    // The flag must be set before the wake-up connection: otherwise the loop could take that
    // connection, see no stop and block again in accept, leaving join waiting.
    stopping_ = true;
    boost::system::error_code ignored;
    // Wakes the accept with a connection of our own.
    boost::asio::ip::tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ignored);
    thread_.join();
  }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
  }
  void set(const std::string& path, Route route) {
    std::scoped_lock lock(mutex_);
    routes_[path] = std::move(route);
  }
  std::vector<std::string> requests() const {
    std::scoped_lock lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    namespace http = boost::beast::http;
    while (!stopping_) {
      boost::asio::ip::tcp::socket socket(io_);
      boost::system::error_code error;
      acceptor_.accept(socket, error);
      if (error || stopping_) continue;
      boost::beast::flat_buffer buffer;
      http::request<http::string_body> request;
      http::read(socket, buffer, request, error);
      if (error) continue;
      Route route{.status = 404, .body = "not found", .chunked = false};
      {
        // Logged before the lookup, so paths that end in 404 are recorded too. The route is copied
        // out, which lets the lock go before the response is written.
        std::scoped_lock lock(mutex_);
        requests_.emplace_back(request.target());
        if (const auto found = routes_.find(std::string(request.target())); found != routes_.end())
          route = found->second;
      }
      http::response<http::string_body> response{static_cast<http::status>(route.status), request.version()};
      response.body() = route.body;
      if (route.chunked) {
        response.chunked(true);
      } else {
        response.prepare_payload();
      }
      response.keep_alive(false);
      http::write(socket, response, error);
      socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, error);
    }
  }

  // Must come before acceptor_, which is constructed from it.
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace tavrin::updater::testing
