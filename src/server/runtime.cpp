/*
 * Starts the I/O threads on construction, where a work guard keeps them inside run() even when
 * nothing is queued, and ends them in stop(), which the destructor also calls.
 */
#include "server/runtime.h"

#include "base/logging.h"

namespace tavrin::server {

namespace {
const base::NamedLogger server_log{"app_lib::server"};
}  // namespace

Runtime::Runtime(std::size_t io_threads, std::size_t blocking_threads)
    : work_(boost::asio::make_work_guard(io_)), blocking_(blocking_threads) {
  threads_.reserve(io_threads);
  for (std::size_t i = 0; i < io_threads; ++i) {
    threads_.emplace_back([this] {
      // Handlers catch at their edges; this is the last line for anything that slipped through.
      for (;;) {
        // An exception leaves run() without stopping the io_context, so the loop can call it again
        // without restart().
        try {
          io_.run();
          return;
        } catch (const std::exception& e) {
          server_log->error("Unhandled error on an I/O thread: {}", e.what());
        }
      }
    });
  }
}

Runtime::~Runtime() { stop(); }

Executors Runtime::executors() { return {io_.get_executor(), blocking_.get_executor()}; }

void Runtime::stop() {
  // Makes a second call harmless, such as the destructor's after an explicit stop().
  if (stopped_) return;
  stopped_ = true;
  work_.reset();
  io_.stop();
  for (auto& thread : threads_) thread.join();
  blocking_.join();
}

}  // namespace tavrin::server
