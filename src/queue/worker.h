#pragma once

// The print worker: one thread that takes the pending jobs one at a time, oldest first, and
// carries each through "spooling" to "completed" or "failed". It runs the blocking print itself,
// so it never holds up any other thread while a printer takes its time.

#include <stop_token>
#include <string>
#include <thread>

#include "model/records.h"
#include "queue/print_request.h"
#include "queue/queue.h"

namespace tavrin::queue {

class QueueWorker {
 public:
  // Starts the loop at once. It works on the queue's store, state and transitions by reference:
  // the composition root stops the worker before it releases any of them.
  QueueWorker(QueueManager& queue, PrintRoutine routine);
  ~QueueWorker();
  QueueWorker(const QueueWorker&) = delete;
  QueueWorker& operator=(const QueueWorker&) = delete;

  // Asks the loop to end after the current job and joins it.
  void stop();

 private:
  void run_queue_worker(const std::stop_token& stop);

  QueueManager& queue_;
  PrintRoutine routine_;
  std::jthread thread_;
};

// One pass: prints pending jobs until none is left, the store fails, or a stop is requested.
void process_pending_jobs(QueueManager& queue, const PrintRoutine& routine, const std::stop_token& stop = {});

// Marks the pass's job failed in the store and the mirror, and announces it.
void fail_job(QueueManager& queue, model::PrintJob& job, const std::string& error);

}  // namespace tavrin::queue
