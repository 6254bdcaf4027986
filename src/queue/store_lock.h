#pragma once

// The store's one lock, first come first served. Uploads, commands and the print worker all wait
// for the store here, each only for the callers that came before it: a stream of uploads cannot
// keep the worker from the store for longer than the statements already queued ahead of it take.
// The worker's reads do not give way to uploads: the upload benchmarks show no gain from that
// within their noise, and every moment given way would be a moment later that a print starts.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tavrin::queue::db {

class StoreLock {
 public:
  // Waits until every caller that came before has had the store.
  void lock();
  void unlock();

  // Callers waiting in lock(), for tests.
  unsigned waiting() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  std::uint64_t next_ticket_ = 0;  // handed to each caller as it arrives
  std::uint64_t serving_ = 0;      // the ticket whose turn is next
};

}  // namespace tavrin::queue::db
