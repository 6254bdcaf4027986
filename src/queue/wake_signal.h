#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace tavrin::queue {

// Wakes the print worker. A wake-up while nobody waits is stored, and the next wait consumes it at
// once; further wake-ups while one is stored count as one.
class WakeSignal {
 public:
  void notify() {
    {
      std::lock_guard lock(mutex_);
      stored_ = true;
    }
    changed_.notify_all();
  }

  // Waits for a wake-up, the timeout or a stop request; true when woken.
  bool wait_for(std::chrono::milliseconds timeout, const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    const bool woken = changed_.wait_for(lock, stop, timeout, [this] { return stored_; });
    stored_ = false;
    return woken;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool stored_ = false;
};

}  // namespace tavrin::queue
