#include "printer/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tavrin::printer {

std::size_t worker_count() {
  static const std::size_t Workers = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  return Workers;
}

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& task) {
  if (count == 0) return;
  if (count == 1) {
    task(0);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first_error;
  std::mutex error_mutex;
  auto drain = [&] {
    for (std::size_t i = next++; i < count && !failed; i = next++) {
      try {
        task(i);
      } catch (...) {
        const std::lock_guard lock(error_mutex);
        if (!first_error) first_error = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> helpers;
  const std::size_t wanted = std::min(count, worker_count()) - 1;
  helpers.reserve(wanted);
  try {
    for (std::size_t i = 0; i < wanted; ++i) helpers.emplace_back(drain);
  } catch (...) {
    // Out of threads or memory for one: those already running and this one still finish every
    // task, and each is joined below, so no thread outlives the work it reads.
  }
  drain();
  for (auto& helper : helpers) helper.join();
  if (first_error) std::rethrow_exception(first_error);
}

}  // namespace tavrin::printer
