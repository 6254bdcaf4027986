#pragma once

// The way into and out of the job store: enqueueing an upload (size, routing, storage, mirror,
// event, wake-up of the worker) and the operator's queue commands. Every status change goes through
// the manager's job transitions (job_transitions.h).

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "model/records.h"
#include "queue/db.h"
#include "queue/job_transitions.h"
#include "queue/routing_error.h"
#include "queue/wake_signal.h"
#include "state/app_state.h"

namespace tavrin::queue {

struct EnqueueError {
  // A routing error is kept whole (the upload's 422 answer needs the sizes); anything else is text.
  std::variant<routing::RoutingError, std::string> detail;

  std::string display() const;
};

class QueueManager {
 public:
  // The manager keeps the mirror of `state` in step with `db`; the state must outlive it.
  QueueManager(std::shared_ptr<db::QueueDb> db, state::AppState& state, JobClock clock = {});
  QueueManager(const QueueManager&) = delete;
  QueueManager& operator=(const QueueManager&) = delete;
  ~QueueManager() = default;

  // Stores one pending job per chosen printer ("<id>_<n>" when several) and wakes the worker.
  Result<std::vector<model::PrintJob>, EnqueueError> enqueue(model::PrintJob job, std::span<const std::uint8_t> image);
  Status cancel_job(const std::string& id);
  Status retry_job(const std::string& id);
  Result<std::uint64_t> clear_failed_jobs();
  Result<std::uint64_t> clear_completed_jobs();
  // Every stored job, newest first; the mirror is not touched.
  Result<std::vector<model::PrintJob>> list_jobs();

  // Start-up, before the worker starts: jobs whose print was cut short go back to pending, then the
  // mirror is loaded from the store.
  Result<std::uint64_t> recover_spooling_jobs();
  Status load_mirror();

  db::QueueDb& db() { return *db_; }
  state::AppState& state() { return state_; }
  JobTransitions& transitions() { return transitions_; }
  WakeSignal& wake() { return wake_; }

 private:
  std::shared_ptr<db::QueueDb> db_;
  state::AppState& state_;
  std::atomic<std::uint64_t> round_robin_position_{0};
  WakeSignal wake_;
  JobTransitions transitions_;
};

}  // namespace tavrin::queue
