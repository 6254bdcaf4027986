#pragma once

// The executors the LAN servers run on: one io_context carried by a few threads for all socket
// work, and a separate pool for blocking calls (the SQLite store), so that a slow disk never holds
// up the threads that serve the other connections.

#include <cstddef>
#include <thread>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

namespace tavrin::server {

struct Executors {
  boost::asio::any_io_executor io;
  boost::asio::any_io_executor blocking;
};

// Owns the io_context with its threads and the blocking pool. The program has one; tests make
// their own. Stopping joins every thread, then drops whatever work was still queued.
class Runtime {
 public:
  explicit Runtime(std::size_t io_threads = 2, std::size_t blocking_threads = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Executors executors();

  // Joins the I/O threads first, then the blocking pool: blocking work that finishes late hands its
  // result to the stopped io_context, which only drops it.
  void stop();

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
  boost::asio::thread_pool blocking_;
  bool stopped_ = false;
};

}  // namespace tavrin::server
