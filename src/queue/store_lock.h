#pragma once

// The store's one lock, with a slow lane. An upload waits for the store while its client waits for
// the answer; the print worker's background reads (finding the next job, loading its photo) wait
// for nobody. So those reads yield: they take the store when nobody else is waiting for it, or,
// under a stream of uploads that never pauses, once they have waited their patience out. Prints
// then start a little later, never not at all.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tavrin::queue::db {

class StoreLock {
 public:
  static constexpr std::chrono::milliseconds DefaultPatience{1000};

  explicit StoreLock(std::chrono::milliseconds patience = DefaultPatience) : patience_(patience) {}

  // Waits until the store is free.
  void lock();
  // Waits until the store is free and nobody waits in lock(), or for the patience at most.
  void lock_when_quiet();
  void unlock();

  // Callers waiting in lock(), for tests.
  unsigned waiting() const;

 private:
  const std::chrono::milliseconds patience_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  unsigned waiting_ = 0;  // in lock()
};

// For std::lock_guard: the yielding side of a StoreLock.
class YieldingLock {
 public:
  explicit YieldingLock(StoreLock& lock) : lock_(lock) {}
  void lock() { lock_.lock_when_quiet(); }
  void unlock() { lock_.unlock(); }

 private:
  StoreLock& lock_;
};

}  // namespace tavrin::queue::db
