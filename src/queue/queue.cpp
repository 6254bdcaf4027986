#include "queue/queue.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/logging.h"
#include "model/paper_size.h"
#include "model/time_text.h"
#include "queue/routing.h"
#include "queue/worker.h"
#include "state/app_state.h"

namespace tavrin::queue {

namespace {
const base::NamedLogger queue_log{"app_lib::queue"};
}  // namespace

using model::JobStatus;
using model::PaperSize;
using model::PrintJob;

std::string EnqueueError::display() const {
  if (const auto* routing = std::get_if<routing::RoutingError>(&detail)) return routing->display();
  return std::get<std::string>(detail);
}

QueueManager::QueueManager(std::shared_ptr<db::QueueDb> db,
                           std::shared_ptr<std::atomic<std::uint64_t>> round_robin_position)
    : db_(std::move(db)),
      round_robin_position_(std::move(round_robin_position)),
      wake_(std::make_shared<WakeSignal>()) {}

QueueManager::~QueueManager() { stop_worker(); }

namespace {

// The job's paper size: the request's text, else (absent, Auto or unknown) the image's own size.
PaperSize settle_paper_size(const PrintJob& job, std::span<const std::uint8_t> image) {
  PaperSize size = job.paper_size ? model::parse_paper_size(*job.paper_size) : PaperSize::Auto;
  if (size == PaperSize::Auto) size = model::paper_size_from_image(image);
  // Two strips of 2x6 are printed side by side on one 4x6 sheet.
  if (job.cut_mode == model::CutMode::TwoStrip && size == PaperSize::Strip2x6) size = PaperSize::Print4x6;
  return size;
}

}  // namespace

Result<std::vector<PrintJob>, EnqueueError> QueueManager::enqueue(PrintJob job, std::span<const std::uint8_t> image,
                                                                  state::AppState& state) {
  const auto pool = state.printers.copy();
  const auto strategy = state.settings.read([](const state::AppSettings& s) { return s.default_routing_strategy; });

  const PaperSize size = settle_paper_size(job, image);
  if (size != PaperSize::Undetermined) job.paper_size = std::string(model::canonical_text(size));

  std::optional<std::string_view> target;
  if (job.target_printer) target = *job.target_printer;
  auto routed = routing::route_print_job(*round_robin_position_, pool, strategy, target, size);
  if (!routed) return Err{EnqueueError{routed.error()}};
  const auto& chosen = *routed;
  if (chosen.empty()) return Err{EnqueueError{std::string("No printers are ready to accept this print job.")}};

  std::vector<PrintJob> stored;
  for (std::size_t n = 0; n < chosen.size(); ++n) {
    PrintJob copy = job;
    if (chosen.size() > 1) copy.id = fmt::format("{}_{}", job.id, n + 1);
    copy.assigned_printer = chosen[n].alias;
    copy.status = JobStatus::Pending;
    copy.created_at = model::now_rfc3339_utc();
    copy.updated_at = copy.created_at;
    state.jobs.write([&](std::vector<PrintJob>&) { unannounced_.insert(copy.id); });
    auto inserted = db_->insert_job(copy, image);
    state.jobs.write([&](std::vector<PrintJob>& mirror) {
      unannounced_.erase(copy.id);
      if (!inserted) return;
      mirror.push_back(copy);
      state.emit_job(state::events::PrintJobReceived, copy);
    });
    // Jobs stored before a failure stay stored; the worker finds them on its next timed pass.
    if (!inserted) return Err{EnqueueError{inserted.error().display()}};
    stored.push_back(std::move(copy));
  }
  wake_->notify();
  return stored;
}

Status QueueManager::cancel_job(const std::string& id, state::AppState& state) {
  return state.jobs.write([&](std::vector<PrintJob>& mirror) -> Status {
    auto changed = db_->cancel_job_row(id);
    if (!changed) return Err{changed.error().display()};
    if (!*changed) return Err{fmt::format("Could not cancel job '{}': already completed or missing", id)};
    auto it = std::find_if(mirror.begin(), mirror.end(), [&](const PrintJob& job) { return job.id == id; });
    if (it != mirror.end()) {
      it->status = JobStatus::Cancelled;
      it->updated_at = model::now_rfc3339_utc();
      state.emit_job(state::events::PrintJobUpdated, *it);
    }
    return {};
  });
}

Status QueueManager::retry_job(const std::string& id, state::AppState& state) {
  auto retried = state.jobs.write([&](std::vector<PrintJob>& mirror) -> Status {
    auto changed = db_->retry_job_row(id);
    if (!changed) return Err{changed.error().display()};
    if (!*changed) return Err{fmt::format("Could not retry job '{}': not in failed or cancelled status", id)};
    auto it = std::find_if(mirror.begin(), mirror.end(), [&](const PrintJob& job) { return job.id == id; });
    if (it != mirror.end()) {
      it->status = JobStatus::Pending;
      it->error_message.reset();
      it->completed_at.reset();
      it->retry_count += 1;
      it->updated_at = model::now_rfc3339_utc();
      state.emit_job(state::events::PrintJobUpdated, *it);
    }
    return {};
  });
  if (retried) wake_->notify();
  return retried;
}

Result<std::uint64_t> QueueManager::clear_jobs(state::AppState& state, bool failed_only) {
  auto deleted = state.jobs.write([&](std::vector<PrintJob>& mirror) -> Result<std::uint64_t> {
    auto rows = failed_only ? db_->delete_failed_job_rows() : db_->delete_finished_job_rows();
    if (!rows) return Err{rows.error().display()};
    std::erase_if(mirror, [failed_only](const PrintJob& job) {
      return failed_only ? job.status == JobStatus::Failed
                         : job.status == JobStatus::Completed || job.status == JobStatus::Cancelled;
    });
    return *rows;
  });
  if (deleted && failed_only) state.emit_jobs(state::events::QueueUpdated, state.jobs.copy());
  return deleted;
}

Result<std::uint64_t> QueueManager::clear_failed_jobs(state::AppState& state) { return clear_jobs(state, true); }

Result<std::uint64_t> QueueManager::clear_completed_jobs(state::AppState& state) { return clear_jobs(state, false); }

Result<std::vector<PrintJob>> QueueManager::list_jobs() {
  auto rows = db_->list_job_rows();
  if (!rows) return Err{rows.error().display()};
  return std::move(*rows);
}

void QueueManager::start_worker(std::shared_ptr<state::AppState> state, PrintRoutine routine) {
  std::lock_guard lock(worker_mutex_);
  if (worker_) return;
  worker_ = std::make_unique<QueueWorker>(db_, std::move(state), wake_, std::move(routine));
  queue_log->info("QueueManager started background worker task");
}

void QueueManager::stop_worker() {
  std::unique_ptr<QueueWorker> worker;
  {
    std::lock_guard lock(worker_mutex_);
    worker = std::move(worker_);
  }
  if (worker) worker->stop();
}

}  // namespace tavrin::queue
