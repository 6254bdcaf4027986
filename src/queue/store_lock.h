#pragma once

// The store's one lock, with a lane for the print worker's reads. An upload waits for the store
// while its client waits for the answer; the worker's reads (finding the next job, loading its
// photo) have time until the moment by which a new job must start. So those reads give way to
// callers waiting for the store until that moment, and from then on they are next: the store is
// handed to them at its next release, ahead of everyone waiting. What they give way is bounded by
// their deadline, not by how many uploads keep coming.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace tavrin::queue::db {

class StoreLock {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  using Now = std::function<TimePoint()>;

  explicit StoreLock(Now now = &Clock::now) : now_(std::move(now)) {}

  // Waits until the store is free and every caller that came before has had it.
  void lock();
  // Takes the store when it is free and nobody waits in lock(); once `until` has passed, takes it
  // at the first release whoever waits. Of several such callers, the earliest deadline goes first.
  void lock_giving_way(TimePoint until);
  void unlock();

  // Callers waiting in lock(), and callers giving way, for tests.
  unsigned waiting() const;
  unsigned giving_way() const;

 private:
  struct Turn {
    TimePoint until;
    bool handed = false;
  };

  // The caller giving way whose turn has come, if any; under mutex_ with the store free.
  Turn* due_turn(TimePoint now) const;
  unsigned waiting_locked() const;

  const Now now_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  std::uint64_t next_ticket_ = 0;  // handed to each caller of lock() as it arrives
  std::uint64_t serving_ = 0;      // the ticket whose turn is next
  std::vector<Turn*> turns_;       // in lock_giving_way(), not yet handed the store
};

// For std::lock_guard: a StoreLock taken by a caller that gives way until a deadline.
class GivingWayLock {
 public:
  GivingWayLock(StoreLock& lock, StoreLock::TimePoint until) : lock_(lock), until_(until) {}
  void lock() { lock_.lock_giving_way(until_); }
  void unlock() { lock_.unlock(); }

 private:
  StoreLock& lock_;
  StoreLock::TimePoint until_;
};

}  // namespace tavrin::queue::db
