#include "queue/worker.h"

#include <array>
#include <exception>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/logging.h"
#include "model/messages.h"
#include "model/time_text.h"
#include "queue/queue.h"
#include "queue/routing.h"
#include "state/app_state.h"

namespace tavrin::queue {

using model::ConfiguredPrinter;
using model::JobStatus;
using model::PrintJob;

namespace {

constexpr std::chrono::milliseconds PassInterval{500};

const base::NamedLogger worker_log{"app_lib::queue::worker"};

// The job's printer: passes over the whole pool by alias, then id, then system name, each
// compared with the job's assigned and target printer; an absent or empty job field matches nothing.
std::optional<ConfiguredPrinter> find_job_printer(const state::AppState& state, const PrintJob& job) {
  std::vector<std::string_view> names;
  if (job.assigned_printer && !job.assigned_printer->empty()) names.push_back(*job.assigned_printer);
  if (job.target_printer && !job.target_printer->empty()) names.push_back(*job.target_printer);
  using Field = std::string ConfiguredPrinter::*;
  constexpr std::array<Field, 3> Passes{&ConfiguredPrinter::alias, &ConfiguredPrinter::id,
                                        &ConfiguredPrinter::system_name};
  return state.printers.read([&](const std::vector<ConfiguredPrinter>& pool) -> std::optional<ConfiguredPrinter> {
    for (auto field : Passes) {
      for (const auto& printer : pool) {
        for (auto name : names) {
          if (printer.*field == name) return printer;
        }
      }
    }
    return std::nullopt;
  });
}

enum class Claim {
  Taken,
  Gone,        // no longer pending: the operator cancelled it after it was picked
  NotYetHeard  // an upload stored it and has yet to announce it
};

// Marks the job spooling, but only while it is still pending and after its upload has announced it.
db::DbResult<Claim> claim_job(db::QueueDb& db, state::AppState& state, PrintJob& job) {
  return state.jobs.write([&](std::vector<PrintJob>& mirror) -> db::DbResult<Claim> {
    if (state.queue != nullptr && state.queue->is_unannounced(job.id)) return Claim::NotYetHeard;
    auto claimed = db.claim_pending_job(job.id);
    if (!claimed) return Err{claimed.error()};
    if (!*claimed) return Claim::Gone;
    job.status = JobStatus::Spooling;
    job.updated_at = model::now_rfc3339_utc();
    state::apply_job_status(mirror, job.id, JobStatus::Spooling, std::nullopt);
    state.emit_job(state::events::PrintJobUpdated, job);
    return Claim::Taken;
  });
}

PrintRequest build_request(const state::AppState& state, const ConfiguredPrinter& printer, const PrintJob& job,
                           std::vector<std::uint8_t> image) {
  PrintRequest request;
  request.printer_manager = state.printer_manager;
  request.app_handle = state.event_sink();
  request.printer_name = printer.system_name;
  request.ticket_path = printer.ticket_path;
  request.document_name = fmt::format("Tavrin - {}", job.filename);
  request.image = std::move(image);
  request.copies = job.copies;
  request.cut_mode = job.cut_mode;
  request.scale = job.scale;
  request.x_offset = job.x_offset;
  request.y_offset = job.y_offset;
  return request;
}

// Runs the print; an exception inside the routine fails this job only.
Status run_print(const PrintRoutine& routine, const PrintRequest& request, const ConfiguredPrinter& printer) {
  try {
    auto printed = routine(request);
    if (!printed) return Err{fmt::format("Spooler error for printer '{}': {}", printer.alias, printed.error())};
    return {};
  } catch (const std::exception& ex) {
    return Err{fmt::format("Spooler thread panicked: {}", ex.what())};
  } catch (...) {
    return Err{std::string("Spooler thread panicked: unknown exception")};
  }
}

void finish_printed_job(db::QueueDb& db, state::AppState& state, PrintJob& job, const ConfiguredPrinter& printer,
                        std::span<const std::uint8_t> image) {
  job.status = JobStatus::Completed;
  job.completed_at = model::now_rfc3339_utc();
  job.error_message.reset();

  state.set_last_print("data:image/jpeg;base64," + base::base64_encode(image));
  state.add_total_prints(job.copies);
  state.log_activity(model::format_message(model::Message::PrintingJob, model::language_for(state.is_indonesian()),
                                           job.filename, printer.alias),
                     "info");

  state.jobs.write([&](std::vector<PrintJob>& mirror) {
    (void)db.complete_job_row(job.id);
    state::apply_job_status(mirror, job.id, JobStatus::Completed, std::nullopt);
  });

  state.add_printed_count(printer.id, job.copies);
  state.printers.read([&](const std::vector<ConfiguredPrinter>& pool) {
    for (std::size_t position = 0; position < pool.size(); ++position) {
      if (pool[position].id == printer.id) {
        (void)db.upsert_configured_printer(pool[position], position);
        break;
      }
    }
  });
  state.emit_job(state::events::PrintJobUpdated, job);
  worker_log->info("Successfully spooled job {} to printer '{}'", job.id, printer.alias);
}

}  // namespace

void fail_job(db::QueueDb& db, state::AppState& state, PrintJob& job, const std::string& error) {
  worker_log->error("Job {} failed: {}", job.id, error);
  job.status = JobStatus::Failed;
  job.error_message = error;
  job.updated_at = model::now_rfc3339_utc();
  state.jobs.write([&](std::vector<PrintJob>& mirror) {
    (void)db.update_job_row_status(job.id, JobStatus::Failed, error);
    state::apply_job_status(mirror, job.id, JobStatus::Failed, error);
    state.emit_job(state::events::PrintJobUpdated, job);
  });
}

namespace {

// Everything after the claim, for one job that is now "spooling".
void print_claimed_job(db::QueueDb& db, state::AppState& state, const PrintRoutine& routine, PrintJob& job) {
  auto payload = db.load_job_payload(job.id);
  if (!payload) {
    fail_job(db, state, job, fmt::format("Database error retrieving job payload: {}", payload.error().display()));
    return;
  }
  if (!*payload || (*payload)->empty()) {
    fail_job(db, state, job, "Job image payload is missing or empty in database");
    return;
  }
  auto image = std::move(**payload);

  const auto printer = find_job_printer(state, job);
  if (!printer) {
    fail_job(db, state, job,
             fmt::format("Assigned printer '{}' was not found in the configured printer pool",
                         job.assigned_printer.value_or("none")));
    return;
  }
  if (!routing::is_operational(*printer)) {
    fail_job(db, state, job,
             fmt::format("Printer '{}' ({}) is not ready for spooling (status: {}, paper: {}, ribbon: {})",
                         printer->alias, printer->system_name, model::display_name(printer->status),
                         printer->paper_status, printer->ribbon_status));
    return;
  }

  // Built before the active count is raised: nothing between raising and lowering it may throw.
  const auto request = build_request(state, *printer, job, std::move(image));
  state.adjust_active_jobs(printer->id, +1);
  const auto printed = run_print(routine, request, *printer);
  state.adjust_active_jobs(printer->id, -1);

  if (!printed) {
    fail_job(db, state, job, printed.error());
    return;
  }
  finish_printed_job(db, state, job, *printer, request.image);
}

}  // namespace

void process_pending_jobs(db::QueueDb& db, state::AppState& state, const PrintRoutine& routine,
                          const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    auto next = db.next_pending_job();
    if (!next || !*next) return;
    PrintJob job = std::move(**next);

    auto claimed = claim_job(db, state, job);
    if (!claimed) {
      // The job stays pending; the next pass tries it again.
      worker_log->error("Failed to update job {} to Spooling in DB: {}", job.id, claimed.error().display());
      return;
    }
    // The upload wakes the worker again once it has announced the job.
    if (*claimed == Claim::NotYetHeard) return;
    if (*claimed == Claim::Gone) continue;

    try {
      print_claimed_job(db, state, routine, job);
    } catch (const std::exception& ex) {
      // Out of memory for a large photo, say: the job must not stay "spooling" for the session.
      fail_job(db, state, job, fmt::format("Spooler thread panicked: {}", ex.what()));
    }
  }
}

QueueWorker::QueueWorker(std::shared_ptr<db::QueueDb> db, std::shared_ptr<state::AppState> state,
                         std::shared_ptr<WakeSignal> wake, PrintRoutine routine)
    : db_(std::move(db)),
      state_(std::move(state)),
      wake_(std::move(wake)),
      routine_(std::move(routine)),
      thread_([this](std::stop_token stop) { run_queue_worker(stop); }) {}

QueueWorker::~QueueWorker() { stop(); }

void QueueWorker::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

void QueueWorker::run_queue_worker(const std::stop_token& stop) {
  worker_log->info("Background print queue worker loop started");
  while (!stop.stop_requested()) {
    wake_->wait_for(PassInterval, stop);
    if (stop.stop_requested()) break;
    try {
      process_pending_jobs(*db_, *state_, routine_, stop);
    } catch (const std::exception& ex) {
      // Nothing in a pass is expected to throw; the loop must outlive whatever did.
      worker_log->error("Print queue pass failed: {}", ex.what());
    }
  }
}

}  // namespace tavrin::queue
