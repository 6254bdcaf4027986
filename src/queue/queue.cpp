/*
 * Turns an upload into stored jobs and translates the operator's commands into job transitions.
 * Enqueue settles the paper size, routes against a copy of the printer pool, stores one job per
 * chosen printer and then wakes the worker. The other methods pass the call on and turn database
 * errors, or a change that hit no row, into text for the caller.
 */
#include "queue/queue.h"

#include <fmt/format.h>

#include "model/paper_size.h"
#include "queue/routing.h"

namespace tavrin::queue {

using model::PaperSize;
using model::PrintJob;

std::string EnqueueError::display() const {
  if (const auto* routing = std::get_if<routing::RoutingError>(&detail)) return routing->display();
  return std::get<std::string>(detail);
}

// The transitions are built from *db_, so db_ must stay declared before transitions_ in the class.
QueueManager::QueueManager(std::shared_ptr<db::QueueDb> db, state::AppState& state, JobClock clock)
    : db_(std::move(db)), state_(state), transitions_(*db_, state_, std::move(clock)) {}

namespace {

// The job's paper size: the request's text, else (absent, Auto or unknown) the image's own size.
PaperSize settle_paper_size(const PrintJob& job, std::span<const std::uint8_t> image) {
  // Auto in the request is not kept as an answer: it sends the choice on to the image, just like a
  // missing text.
  PaperSize size = job.paper_size ? model::parse_paper_size(*job.paper_size) : PaperSize::Auto;
  if (size == PaperSize::Auto) size = model::paper_size_from_image(image);
  // Two strips of 2x6 are printed side by side on one 4x6 sheet.
  if (job.cut_mode == model::CutMode::TwoStrip && size == PaperSize::Strip2x6) size = PaperSize::Print4x6;
  return size;
}

}  // namespace

Result<std::vector<PrintJob>, EnqueueError> QueueManager::enqueue(PrintJob job, std::span<const std::uint8_t> image) {
  // Pool and strategy are read once, up front, so routing works on a fixed snapshot and holds no
  // lock.
  const auto pool = state_.printers.copy();
  const auto strategy = state_.settings.read([](const state::AppSettings& s) { return s.default_routing_strategy; });

  const PaperSize size = settle_paper_size(job, image);
  // An undetermined size leaves the request's own text in place, and routing then lets the job go
  // to a printer of any paper size.
  if (size != PaperSize::Undetermined) job.paper_size = std::string(model::canonical_text(size));

  std::optional<std::string_view> target;
  if (job.target_printer) target = *job.target_printer;
  auto routed = routing::route_print_job(round_robin_position_, pool, strategy, target, size);
  if (!routed) return Err{EnqueueError{routed.error()}};
  const auto& chosen = *routed;
  if (chosen.empty()) return Err{EnqueueError{std::string("No printers are ready to accept this print job.")}};

  std::vector<PrintJob> stored;
  for (std::size_t n = 0; n < chosen.size(); ++n) {
    PrintJob copy = job;
    // Ids are the table's primary key, so copies need their own: job "a" on three printers is
    // stored as "a_1", "a_2" and "a_3", while a single printer keeps "a".
    if (chosen.size() > 1) copy.id = fmt::format("{}_{}", job.id, n + 1);
    copy.assigned_printer = chosen[n].alias;
    // Jobs stored before a failure stay stored; the worker finds them on its next timed pass.
    if (auto inserted = transitions_.enqueue(copy, image); !inserted) {
      return Err{EnqueueError{inserted.error().display()}};
    }
    stored.push_back(std::move(copy));
  }
  // Notified after the last insert, so one wake-up covers all the copies.
  wake_.notify();
  return stored;
}

Status QueueManager::cancel_job(const std::string& id) {
  auto changed = transitions_.cancel(id);
  if (!changed) return Err{changed.error().display()};
  // The write itself worked but matched no row, which is reported apart from a database error.
  if (!*changed) return Err{fmt::format("Could not cancel job '{}': already completed or missing", id)};
  return {};
}

Status QueueManager::retry_job(const std::string& id) {
  auto changed = transitions_.retry(id);
  if (!changed) return Err{changed.error().display()};
  if (!*changed) return Err{fmt::format("Could not retry job '{}': not in failed or cancelled status", id)};
  // The job is pending again and needs the worker; a cancelled job does not, so cancel_job sends
  // no signal.
  wake_.notify();
  return {};
}

Result<std::uint64_t> QueueManager::clear_failed_jobs() {
  auto deleted = transitions_.clear_failed();
  if (!deleted) return Err{deleted.error().display()};
  return *deleted;
}

Result<std::uint64_t> QueueManager::clear_completed_jobs() {
  auto deleted = transitions_.clear_finished();
  if (!deleted) return Err{deleted.error().display()};
  return *deleted;
}

Result<std::vector<PrintJob>> QueueManager::list_jobs() {
  auto rows = db_->list_job_rows();
  if (!rows) return Err{rows.error().display()};
  return std::move(*rows);
}

Result<std::uint64_t> QueueManager::recover_spooling_jobs() {
  auto recovered = transitions_.recover_spooling();
  if (!recovered) return Err{recovered.error().display()};
  return *recovered;
}

Status QueueManager::load_mirror() {
  auto loaded = transitions_.load_mirror();
  if (!loaded) return Err{loaded.error().display()};
  return {};
}

}  // namespace tavrin::queue
