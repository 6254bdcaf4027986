#pragma once

// The print worker: one thread that takes the pending jobs one at a time, oldest first, and
// carries each through "spooling" to "completed" or "failed". It runs the blocking print itself,
// so it never holds up any other thread while a printer takes its time.

#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "model/records.h"
#include "queue/db.h"
#include "queue/print_request.h"
#include "queue/wake_signal.h"

namespace tavrin::state {
class AppState;
}

namespace tavrin::queue {

class QueueWorker {
 public:
  QueueWorker(std::shared_ptr<db::QueueDb> db, std::shared_ptr<state::AppState> state, std::shared_ptr<WakeSignal> wake,
              PrintRoutine routine);
  ~QueueWorker();
  QueueWorker(const QueueWorker&) = delete;
  QueueWorker& operator=(const QueueWorker&) = delete;

  // Asks the loop to end after the current job and joins it.
  void stop();

 private:
  void run_queue_worker(const std::stop_token& stop);

  std::shared_ptr<db::QueueDb> db_;
  std::shared_ptr<state::AppState> state_;
  std::shared_ptr<WakeSignal> wake_;
  PrintRoutine routine_;
  std::jthread thread_;
};

// One pass: prints pending jobs until none is left, the store fails, or a stop is requested.
void process_pending_jobs(db::QueueDb& db, state::AppState& state, const PrintRoutine& routine,
                          const std::stop_token& stop = {});

// Marks the pass's job failed in the store and the mirror, and announces it.
void fail_job(db::QueueDb& db, state::AppState& state, model::PrintJob& job, const std::string& error);

}  // namespace tavrin::queue
