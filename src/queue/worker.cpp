#include "queue/worker.h"

#include <array>
#include <exception>
#include <vector>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/logging.h"
#include "model/messages.h"
#include "queue/routing.h"
#include "state/app_state.h"

namespace tavrin::queue {

using model::ConfiguredPrinter;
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

PrintRequest build_request(const state::AppState& state, const ConfiguredPrinter& printer, const PrintJob& job,
                           std::vector<std::uint8_t> image, const std::stop_token& stop) {
  PrintRequest request;
  request.stop = stop;
  request.app_handle = state.event_sink();
  request.printer_name = printer.system_name;
  request.ticket_path = printer.ticket_path;
  request.document_name = fmt::format("Tavrin - {}", job.filename);
  request.image = std::move(image);
  request.copies = job.copies;
  request.cut_mode = job.cut_mode;
  request.paper_size = printer.paper_size;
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

// One step of the bookkeeping after a print that succeeded. The sheet is out of the printer, so
// whatever goes wrong here is logged and the next step still runs: the job is never failed.
template <class Step>
void after_print(const PrintJob& job, std::string_view step, Step&& run) {
  try {
    run();
  } catch (const std::exception& ex) {
    worker_log->error("Job {} printed, but {} failed: {}", job.id, step, ex.what());
  } catch (...) {
    worker_log->error("Job {} printed, but {} failed", job.id, step);
  }
}

void store_printer_row(QueueManager& queue, const ConfiguredPrinter& printer) {
  // The row is written under the pool's lock (order: printers, then the database), so that it is
  // the pool's current entry at its current position; a printer that has left the pool is not stored.
  queue.state().printers.read([&](const std::vector<ConfiguredPrinter>& pool) {
    for (std::size_t position = 0; position < pool.size(); ++position) {
      if (pool[position].id == printer.id) {
        (void)queue.db().upsert_configured_printer(pool[position], position);
        break;
      }
    }
  });
}

void finish_printed_job(QueueManager& queue, PrintJob& job, const ConfiguredPrinter& printer,
                        std::span<const std::uint8_t> image) {
  auto& state = queue.state();
  after_print(job, "the last print",
              [&] { state.set_last_print("data:image/jpeg;base64," + base::base64_encode(image)); });
  after_print(job, "the print total", [&] { state.add_total_prints(job.copies); });
  after_print(job, "the activity entry", [&] {
    state.log_activity(model::format_message(model::Message::PrintingJob, model::language_for(state.is_indonesian()),
                                             job.filename, printer.alias),
                       "info");
  });
  after_print(job, "the printed count", [&] { state.add_printed_count(printer.id, job.copies); });
  after_print(job, "storing the printer", [&] { store_printer_row(queue, printer); });
  // Last, so that "completed" is the job's final event. A job whose completion cannot be stored
  // stays "spooling" in the store and the mirror alike, until the next start returns it to pending.
  after_print(job, "recording it completed", [&] {
    if (auto completed = queue.transitions().complete(job); !completed) {
      worker_log->error("Failed to update job {} to Completed in DB: {}", job.id, completed.error().display());
    }
  });
  worker_log->info("Successfully spooled job {} to printer '{}'", job.id, printer.alias);
}

// The job's printer when it can take the job now; otherwise the job is failed and nothing returned.
std::optional<ConfiguredPrinter> ready_printer(QueueManager& queue, PrintJob& job) {
  auto printer = find_job_printer(queue.state(), job);
  if (!printer) {
    fail_job(queue, job,
             fmt::format("Assigned printer '{}' was not found in the configured printer pool",
                         job.assigned_printer.value_or("none")));
    return std::nullopt;
  }
  if (!routing::is_operational(*printer)) {
    fail_job(queue, job,
             fmt::format("Printer '{}' ({}) is not ready for spooling (status: {}, paper: {}, ribbon: {})",
                         printer->alias, printer->system_name, model::display_name(printer->status),
                         printer->paper_status, printer->ribbon_status));
    return std::nullopt;
  }
  return printer;
}

struct Printed {
  ConfiguredPrinter printer;
  std::vector<std::uint8_t> image;
};

// Everything after the claim up to the print's answer, for one job that is now "spooling". Gives
// the printer and the photo when the print succeeded; a job that did not print has been failed.
std::optional<Printed> print_claimed_job(QueueManager& queue, const PrintRoutine& routine, PrintJob& job,
                                         const std::stop_token& stop) {
  auto payload = queue.db().load_job_payload(job.id);
  if (!payload) {
    fail_job(queue, job, fmt::format("Database error retrieving job payload: {}", payload.error().display()));
    return std::nullopt;
  }
  if (!*payload || (*payload)->empty()) {
    fail_job(queue, job, "Job image payload is missing or empty in database");
    return std::nullopt;
  }
  auto printer = ready_printer(queue, job);
  if (!printer) return std::nullopt;

  // Built before the active count is raised: nothing between raising and lowering it may throw.
  auto request = build_request(queue.state(), *printer, job, std::move(**payload), stop);
  queue.state().adjust_active_jobs(printer->id, +1);
  const auto printed = run_print(routine, request, *printer);
  queue.state().adjust_active_jobs(printer->id, -1);

  if (!printed) {
    if (stop.stop_requested()) {
      // Cut short by the stop, not refused by the printer: the job stays "spooling" and the next
      // start returns it to the queue.
      worker_log->warn("Job {} was interrupted by the stop and prints again at the next start: {}", job.id,
                       printed.error());
      return std::nullopt;
    }
    fail_job(queue, job, printed.error());
    return std::nullopt;
  }
  return Printed{std::move(*printer), std::move(request.image)};
}

}  // namespace

void fail_job(QueueManager& queue, PrintJob& job, const std::string& error) {
  worker_log->error("Job {} failed: {}", job.id, error);
  // A job whose failure cannot be stored stays "spooling" in the store and the mirror alike.
  if (auto failed = queue.transitions().fail(job, error); !failed) {
    worker_log->error("Failed to update job {} to Failed in DB: {}", job.id, failed.error().display());
  }
}

void process_pending_jobs(QueueManager& queue, const PrintRoutine& routine, const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    auto next = queue.db().next_pending_job();
    if (!next || !*next) return;
    PrintJob job = std::move(**next);

    auto claimed = queue.transitions().claim(job);
    if (!claimed) {
      // The job stays pending; the next pass tries it again.
      worker_log->error("Failed to update job {} to Spooling in DB: {}", job.id, claimed.error().display());
      return;
    }
    // The upload wakes the worker again once it has announced the job.
    if (*claimed == Claim::NotYetHeard) return;
    if (*claimed == Claim::Gone) continue;

    std::optional<Printed> printed;
    try {
      printed = print_claimed_job(queue, routine, job, stop);
    } catch (const std::exception& ex) {
      // Out of memory for a large photo, say: the job must not stay "spooling" for the session.
      fail_job(queue, job, fmt::format("Spooler thread panicked: {}", ex.what()));
    }
    if (printed) finish_printed_job(queue, job, printed->printer, printed->image);
  }
}

QueueWorker::QueueWorker(QueueManager& queue, PrintRoutine routine)
    : queue_(queue),
      routine_(std::move(routine)),
      thread_([this](const std::stop_token& stop) { run_queue_worker(stop); }) {}

QueueWorker::~QueueWorker() { stop(); }

void QueueWorker::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

void QueueWorker::run_queue_worker(const std::stop_token& stop) {
  worker_log->info("Background print queue worker loop started");
  while (!stop.stop_requested()) {
    queue_.wake().wait_for(PassInterval, stop);
    if (stop.stop_requested()) break;
    try {
      process_pending_jobs(queue_, routine_, stop);
    } catch (const std::exception& ex) {
      // Nothing in a pass is expected to throw; the loop must outlive whatever did.
      worker_log->error("Print queue pass failed: {}", ex.what());
    }
  }
}

}  // namespace tavrin::queue
