#pragma once

// Splitting the hot loops of image preparation over the machine's cores. No pool lives between
// calls: threads are started per call and joined before it returns.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tavrin::imaging {

// Threads worth starting for independent tasks: the CPUs this process may use, at least 1.
std::size_t worker_count();

// Threads worth having, the caller's included, for work that takes as long as JPEG-coding this many
// pixels: starting a thread and waiting for its CPU to wake costs up to a millisecond or so, so each
// must have enough to do to pay for itself. At least 1, at most worker_count().
std::size_t threads_for(std::uint64_t pixels);

// Runs task(0) ... task(count - 1), each exactly once, on up to `threads` threads (at most
// worker_count()) including the caller's, and returns when all have finished. Tasks are taken in
// index order. With a `lead`, the caller runs it first while helper threads start on the tasks, and
// then joins them: tasks may wait for what the lead produces, never the other way round, and a lead
// that stops early must release such waiters itself. The first exception a task or the lead throws
// is rethrown here; tasks not yet started are then skipped.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& task, std::size_t threads = SIZE_MAX,
                  const std::function<void()>& lead = {});

// The rows of a picture written top to bottom by one thread while others wait to read them.
class RowProgress {
 public:
  // Rows [0, rows) are written; rows stays below 2^31.
  void publish(std::uint32_t rows);
  // No more rows will come: every waiter is released, whether the picture is whole or not.
  void finish();
  // Waits until row y is written, or until finish() if it never will be; true when it is written.
  bool wait_for(std::uint32_t y) const;

 private:
  void wake_sleepers();

  std::atomic<std::uint32_t> written_{0};  // the row count, and the top bit once finished
  // The fewest rows a sleeping reader waits for: the writer wakes readers only once it gets there,
  // since waking them costs it a system call each time and them a trip through the scheduler.
  mutable std::atomic<std::uint32_t> awaited_{UINT32_MAX};
  mutable std::mutex mutex_;
  mutable std::condition_variable woken_;
};

}  // namespace tavrin::imaging
