#include "queue/store_lock.h"

namespace tavrin::queue::db {

void StoreLock::lock() {
  std::unique_lock guard(mutex_);
  ++waiting_;
  released_.wait(guard, [this] { return !held_; });
  --waiting_;
  held_ = true;
}

void StoreLock::lock_when_quiet() {
  std::unique_lock guard(mutex_);
  const bool quiet = released_.wait_for(guard, patience_, [this] { return !held_ && waiting_ == 0; });
  if (!quiet) released_.wait(guard, [this] { return !held_; });
  held_ = true;
}

void StoreLock::unlock() {
  {
    const std::lock_guard guard(mutex_);
    held_ = false;
  }
  // Both kinds of caller wait on one condition; each checks whether its turn has come.
  released_.notify_all();
}

unsigned StoreLock::waiting() const {
  const std::lock_guard guard(mutex_);
  return waiting_;
}

}  // namespace tavrin::queue::db
