#include "queue/store_lock.h"

#include <algorithm>

namespace tavrin::queue::db {

void StoreLock::lock() {
  std::unique_lock guard(mutex_);
  // First come, first served: a caller waits for the callers ahead of it and no longer.
  const std::uint64_t ticket = next_ticket_++;
  released_.wait(guard, [this, ticket] { return !held_ && serving_ == ticket; });
  ++serving_;
  held_ = true;
}

void StoreLock::lock_giving_way(TimePoint until) {
  std::unique_lock guard(mutex_);
  if (!held_ && (waiting_locked() == 0 || now_() >= until)) {
    held_ = true;
    return;
  }
  Turn turn{until};
  turns_.push_back(&turn);
  // Only unlock() hands the store over, so time never has to be watched while waiting.
  released_.wait(guard, [&turn] { return turn.handed; });
  turns_.erase(std::find(turns_.begin(), turns_.end(), &turn));
}

void StoreLock::unlock() {
  {
    const std::lock_guard guard(mutex_);
    held_ = false;
    if (Turn* turn = due_turn(now_())) {
      turn->handed = true;
      held_ = true;
    }
  }
  // Both kinds of caller wait on one condition; each checks whether its turn has come.
  released_.notify_all();
}

StoreLock::Turn* StoreLock::due_turn(TimePoint now) const {
  Turn* first = nullptr;
  for (Turn* turn : turns_) {
    if (!turn->handed && (first == nullptr || turn->until < first->until)) first = turn;
  }
  if (first == nullptr) return nullptr;
  return waiting_locked() == 0 || now >= first->until ? first : nullptr;
}

unsigned StoreLock::waiting() const {
  const std::lock_guard guard(mutex_);
  return waiting_locked();
}

unsigned StoreLock::waiting_locked() const { return static_cast<unsigned>(next_ticket_ - serving_); }

unsigned StoreLock::giving_way() const {
  const std::lock_guard guard(mutex_);
  return static_cast<unsigned>(std::count_if(turns_.begin(), turns_.end(), [](const Turn* t) { return !t->handed; }));
}

}  // namespace tavrin::queue::db
