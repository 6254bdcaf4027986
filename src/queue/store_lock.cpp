/*
 * Grants the lock strictly by ticket, whatever order the condition variable wakes its waiters in.
 */
#include "queue/store_lock.h"

namespace tavrin::queue::db {

void StoreLock::lock() {
  std::unique_lock guard(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  released_.wait(guard, [this, ticket] { return !held_ && serving_ == ticket; });
  // Advanced on entry, while held_ keeps the next ticket out until unlock().
  ++serving_;
  held_ = true;
}

void StoreLock::unlock() {
  {
    const std::lock_guard guard(mutex_);
    held_ = false;
  }
  // Every waiter checks whether its ticket is next.
  released_.notify_all();
}

unsigned StoreLock::waiting() const {
  const std::lock_guard guard(mutex_);
  // The holder is not counted: three tickets taken, the first holding, gives 3 - 1 = 2.
  return static_cast<unsigned>(next_ticket_ - serving_);
}

}  // namespace tavrin::queue::db
