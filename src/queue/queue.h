#pragma once

// The way into and out of the job store: enqueueing an upload (size, routing, storage, mirror,
// event, wake-up), the operator's queue commands, and the one print worker.
//
// A job's stored row and its mirror entry change together under the job list's write lock, so
// that the worker, uploads and the operator's commands can never leave the two disagreeing. The
// one exception is a new job: its long insert runs outside the lock, and the job is mirrored and
// announced under it once stored. Until then the worker leaves it alone, so that nobody hears of
// the job being printed before hearing of it at all.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/result.h"
#include "model/records.h"
#include "queue/db.h"
#include "queue/print_request.h"
#include "queue/routing_error.h"
#include "queue/wake_signal.h"

namespace tavrin::state {
class AppState;
}

namespace tavrin::queue {

class QueueWorker;

struct EnqueueError {
  // A routing error is kept whole (the upload's 422 answer needs the sizes); anything else is text.
  std::variant<routing::RoutingError, std::string> detail;

  std::string display() const;
};

class QueueManager {
 public:
  QueueManager(std::shared_ptr<db::QueueDb> db, std::shared_ptr<std::atomic<std::uint64_t>> round_robin_position);
  ~QueueManager();
  QueueManager(const QueueManager&) = delete;
  QueueManager& operator=(const QueueManager&) = delete;

  // Stores one pending job per chosen printer ("<id>_<n>" when several) and wakes the worker.
  Result<std::vector<model::PrintJob>, EnqueueError> enqueue(model::PrintJob job, std::span<const std::uint8_t> image,
                                                             state::AppState& state);
  Status cancel_job(const std::string& id, state::AppState& state);
  Status retry_job(const std::string& id, state::AppState& state);
  Result<std::uint64_t> clear_failed_jobs(state::AppState& state);
  Result<std::uint64_t> clear_completed_jobs(state::AppState& state);
  // Every stored job, newest first; the mirror is not touched.
  Result<std::vector<model::PrintJob>> list_jobs();

  // Starts the worker once; later calls do nothing.
  void start_worker(std::shared_ptr<state::AppState> state, PrintRoutine routine);
  // Stops the worker after the job it is printing, and joins it.
  void stop_worker();

  // Whether an upload has stored, or is storing, this job and not yet mirrored and announced it.
  // Only under the job list's write lock, which guards the answer.
  bool is_unannounced(const std::string& id) const { return unannounced_.contains(id); }

  const std::shared_ptr<db::QueueDb>& db() const { return db_; }
  WakeSignal& wake() { return *wake_; }

 private:
  Result<std::uint64_t> clear_jobs(state::AppState& state, bool failed_only);

  std::shared_ptr<db::QueueDb> db_;
  std::shared_ptr<std::atomic<std::uint64_t>> round_robin_position_;
  std::shared_ptr<WakeSignal> wake_;
  std::unordered_set<std::string> unannounced_;  // guarded by the job list's write lock
  std::mutex worker_mutex_;
  std::unique_ptr<QueueWorker> worker_;
};

}  // namespace tavrin::queue
