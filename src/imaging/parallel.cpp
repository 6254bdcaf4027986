#include "imaging/parallel.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrin::imaging {
namespace {

constexpr std::uint32_t Finished = 1U << 31;

// A millisecond and a half of JPEG coding, measured on a virtual machine where a whole process that
// prepares a 4x6 page runs fastest with one thread per this many pixels.
constexpr std::uint64_t PixelsPerThread = 500'000;

// Waking a sleeping thread can take a millisecond on a virtual machine whose idle CPUs are
// descheduled, longer than many waits here last: a waiter spins this long before it sleeps.
constexpr auto SpinBeforeSleeping = std::chrono::milliseconds(2);

void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Spins until done() or for SpinBeforeSleeping, whichever comes first; true if done().
template <class Done>
bool spin_until(Done done) {
  for (const auto until = std::chrono::steady_clock::now() + SpinBeforeSleeping;
       std::chrono::steady_clock::now() < until;) {
    for (int i = 0; i < 64; ++i) {
      if (done()) return true;
      pause();
    }
  }
  return done();
}

}  // namespace

std::size_t worker_count() {
  // The CPUs this process may use, which a container or taskset may make fewer than the machine's.
  static const std::size_t Workers = [] {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
    return std::max<std::size_t>(1, std::thread::hardware_concurrency());
  }();
  return Workers;
}

std::size_t threads_for(std::uint64_t pixels) {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(pixels / PixelsPerThread, 1, worker_count()));
}

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& task, std::size_t threads,
                  const std::function<void()>& lead) {
  // Threads in all, the caller's included; with a lead the caller starts on the tasks only later.
  const std::size_t cap = std::max<std::size_t>(1, std::min(threads, worker_count()));
  const std::size_t helpers_wanted = lead ? std::min(count, cap - 1) : std::min(count, cap) - (count > 0 ? 1 : 0);
  if (helpers_wanted == 0) {
    if (lead) lead();
    for (std::size_t i = 0; i < count; ++i) task(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> finished{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first_error;
  std::mutex error_mutex;
  auto record = [&] {
    const std::lock_guard lock(error_mutex);
    if (!first_error) first_error = std::current_exception();
    failed = true;
  };
  auto drain = [&] {
    for (std::size_t i = next++; i < count && !failed; i = next++) {
      try {
        task(i);
      } catch (...) {
        record();
      }
      ++finished;
    }
  };
  // The first helper starts the others, so that the caller goes straight on to its own work:
  // starting a thread costs its starter a fraction of a millisecond. It is joined first, and so
  // after it has written the others' thread objects.
  std::vector<std::thread> helpers(helpers_wanted);
  auto help_first = [&] {
    try {
      for (std::size_t i = 1; i < helpers.size(); ++i) helpers[i] = std::thread(drain);
    } catch (...) {
      // Out of threads or memory for one: those already running still finish every task, and
      // each is joined below, so no thread outlives the work it reads.
    }
    drain();
  };
  try {
    helpers[0] = std::thread(help_first);
  } catch (...) {
    // As above: the caller alone then does every task.
  }
  if (lead) {
    try {
      lead();
    } catch (...) {
      record();
    }
  }
  drain();
  // Joining sleeps until a helper has exited; spinning first while the last tasks finish keeps this
  // CPU awake for what follows.
  spin_until([&] { return failed || finished == count; });
  for (auto& helper : helpers) {
    if (!helper.joinable()) break;  // it failed to start, and so did every later one
    helper.join();
  }
  if (first_error) std::rethrow_exception(first_error);
}

void RowProgress::publish(std::uint32_t rows) {
  written_.store(rows);
  if (rows >= awaited_.load()) wake_sleepers();
}

void RowProgress::finish() {
  written_.fetch_or(Finished);
  wake_sleepers();
}

// Readers register what they wait for and sleep under the same lock, so none can register just
// after the writer's reset and then sleep through its notification.
void RowProgress::wake_sleepers() {
  {
    const std::lock_guard lock(mutex_);
    awaited_.store(UINT32_MAX);
  }
  woken_.notify_all();
}

bool RowProgress::wait_for(std::uint32_t y) const {
  auto ready = [&] {
    const std::uint32_t state = written_.load();
    return (state & ~Finished) > y || (state & Finished) != 0;
  };
  // A reader is usually only a little ahead of the writer.
  if (!spin_until(ready)) {
    std::unique_lock lock(mutex_);
    while (!ready()) {
      for (std::uint32_t awaited = awaited_.load(); y + 1 < awaited;) {
        if (awaited_.compare_exchange_weak(awaited, y + 1)) break;
      }
      if (ready()) break;
      woken_.wait(lock);
    }
  }
  return (written_.load() & ~Finished) > y;
}

}  // namespace tavrin::imaging
