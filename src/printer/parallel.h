#pragma once

// Splitting the hot loops of image preparation over the machine's cores. No pool lives between
// calls: threads are started per call and joined before it returns.

#include <cstddef>
#include <functional>

namespace tavrin::printer {

// Threads worth starting for independent tasks: the hardware's concurrency, at least 1.
std::size_t worker_count();

// Runs task(0) ... task(count - 1), each exactly once, on up to worker_count() threads including the
// caller's, and returns when all have finished. The first exception a task throws is rethrown here;
// tasks not yet started are then skipped.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& task);

}  // namespace tavrin::printer
