/*
 * Pairs each stored change of a job with the same edit of its in-memory entry. A change to one job
 * goes through change_one, which is handed the row write and a to_ function and runs them in that
 * order; clear, recover_spooling and load_mirror lock and write for themselves. Enqueue takes the
 * lock twice, around an insert that runs without it, and unannounced_ carries the job's id across
 * that gap so that claim can turn the worker away. A failed or empty write leaves the mirror as it
 * was.
 */
#include "queue/job_transitions.h"

#include <algorithm>
#include <vector>

#include "model/time_text.h"

namespace tavrin::queue {

using model::JobStatus;
using model::PrintJob;

namespace {

// Each is the mirror's twin of one store statement, and must change exactly what it changes.

void to_spooling(PrintJob& job, const std::string& now) {
  job.status = JobStatus::Spooling;
  // A recovery note set by to_recovered also goes here, once the job is claimed again.
  job.error_message.reset();
  job.updated_at = now;
}

void to_completed(PrintJob& job, const std::string& now) {
  job.status = JobStatus::Completed;
  job.error_message.reset();
  job.updated_at = now;
  job.completed_at = now;
}

void to_failed(PrintJob& job, const std::string& now, const std::string& error) {
  job.status = JobStatus::Failed;
  job.error_message = error;
  job.updated_at = now;
  job.completed_at = now;
}

void to_cancelled(PrintJob& job, const std::string& now) {
  job.status = JobStatus::Cancelled;
  // A job that failed at 10:00 and is cancelled at 10:05 keeps 10:00 as its completion and gets
  // 10:05 as its update; a pending one gets 10:05 for both.
  if (!job.completed_at) job.completed_at = now;
  job.updated_at = now;
}

void to_retried(PrintJob& job, const std::string& now) {
  job.status = JobStatus::Pending;
  job.error_message.reset();
  // Were this kept, a later cancel would find it set and keep the time of the earlier failure.
  job.completed_at.reset();
  job.retry_count += 1;
  job.updated_at = now;
}

// Unlike a retry, this leaves retry_count alone: an interrupted print is not counted as an attempt
// the operator asked for.
void to_recovered(PrintJob& job, const std::string& now) {
  job.status = JobStatus::Pending;
  job.updated_at = now;
  job.error_message = std::string(db::RecoveredNote);
}

// Must select the same statuses as the two delete statements used in clear, or mirror and table
// drift apart.
bool is_cleared(const PrintJob& job, bool failed_only) {
  return failed_only ? job.status == JobStatus::Failed
                     : job.status == JobStatus::Completed || job.status == JobStatus::Cancelled;
}

}  // namespace

JobTransitions::JobTransitions(db::QueueDb& db, state::AppState& state, JobClock clock)
    : db_(db), state_(state), clock_(std::move(clock)) {}

std::string JobTransitions::stamp() const { return clock_ ? clock_() : model::now_rfc3339_utc(); }

db::DbResult<void> JobTransitions::enqueue(PrintJob& job, std::span<const std::uint8_t> image) {
  job.status = JobStatus::Pending;
  job.created_at = stamp();
  job.updated_at = job.created_at;
  // Null stands for an insert that threw. The id leaves the set in every case, but only a stored
  // job is mirrored and announced.
  const auto announce = [&](const db::DbResult<void>* inserted) {
    state_.jobs.write([&](std::vector<PrintJob>& mirror) {
      unannounced_.erase(job.id);
      if (inserted == nullptr || !*inserted) return;
      mirror.push_back(job);
      state_.emit_job(state::events::PrintJobReceived, job);
    });
  };
  // Has to come before the insert: the worker could otherwise find the new row and claim it before
  // the mirror has the job.
  state_.jobs.write([&](std::vector<PrintJob>&) { unannounced_.insert(job.id); });
  try {
    auto inserted = db_.insert_job(job, image);
    announce(&inserted);
    return inserted;
  } catch (...) {
    // Never left unannounced for good: the worker would pass the job over for the whole session.
    announce(nullptr);
    throw;
  }
}

db::DbResult<bool> JobTransitions::change_one(std::string_view id, PrintJob* own, const Write& write,
                                              const Change& change) {
  return state_.jobs.write([&](std::vector<PrintJob>& mirror) -> db::DbResult<bool> {
    const std::string now = stamp();
    auto changed = write(now);
    // An error and "no row changed" both leave before anything in memory is touched.
    if (!changed || !*changed) return changed;
    const auto entry = std::find_if(mirror.begin(), mirror.end(), [&](const PrintJob& job) { return job.id == id; });
    const bool mirrored = entry != mirror.end();
    if (mirrored) change(*entry, now);
    if (own != nullptr) change(*own, now);
    if (mirrored) {
      state_.emit_job(state::events::PrintJobUpdated, *entry);
    } else if (own != nullptr) {
      state_.emit_job(state::events::PrintJobUpdated, *own);
    }
    return true;
  });
}

// The write step answers false both for an unannounced job and for a row that is no longer
// pending; outcome tells the two apart and stays Gone in the second case.
db::DbResult<Claim> JobTransitions::claim(PrintJob& job) {
  auto outcome = Claim::Gone;
  auto claimed = change_one(
      job.id, &job,
      [&](const std::string& now) -> db::DbResult<bool> {
        // Runs under the same lock that announce holds, so a claim sees the job either unannounced
        // or already mirrored.
        if (unannounced_.contains(job.id)) {
          outcome = Claim::NotYetHeard;
          return false;
        }
        auto taken = db_.claim_pending_job(job.id, now);
        if (taken && *taken) outcome = Claim::Taken;
        return taken;
      },
      to_spooling);
  if (!claimed) return Err{claimed.error()};
  return outcome;
}

db::DbResult<bool> JobTransitions::complete(PrintJob& job) {
  return change_one(
      job.id, &job, [&](const std::string& now) { return db_.complete_job_row(job.id, now); }, to_completed);
}

db::DbResult<bool> JobTransitions::fail(PrintJob& job, const std::string& error) {
  return change_one(
      job.id, &job,
      [&](const std::string& now) { return db_.update_job_row_status(job.id, JobStatus::Failed, error, now); },
      [&](PrintJob& changed, const std::string& now) { to_failed(changed, now, error); });
}

db::DbResult<bool> JobTransitions::cancel(std::string_view id) {
  return change_one(
      id, nullptr, [&](const std::string& now) { return db_.cancel_job_row(id, now); }, to_cancelled);
}

db::DbResult<bool> JobTransitions::retry(std::string_view id) {
  return change_one(
      id, nullptr, [&](const std::string& now) { return db_.retry_job_row(id, now); }, to_retried);
}

db::DbResult<std::uint64_t> JobTransitions::clear(bool failed_only) {
  return state_.jobs.write([&](std::vector<PrintJob>& mirror) -> db::DbResult<std::uint64_t> {
    auto deleted = failed_only ? db_.delete_failed_job_rows() : db_.delete_finished_job_rows();
    // The rows go first; if that fails, the mirror keeps its entries.
    if (!deleted) return deleted;
    std::erase_if(mirror, [failed_only](const PrintJob& job) { return is_cleared(job, failed_only); });
    return deleted;
  });
}

db::DbResult<std::uint64_t> JobTransitions::clear_failed() {
  auto deleted = clear(true);
  // After the write lock is released, from a fresh read: the list travels without any lock held.
  if (deleted) state_.emit_jobs(state::events::QueueUpdated, state_.jobs.copy());
  return deleted;
}

db::DbResult<std::uint64_t> JobTransitions::clear_finished() { return clear(false); }

db::DbResult<std::uint64_t> JobTransitions::recover_spooling() {
  return state_.jobs.write([&](std::vector<PrintJob>& mirror) -> db::DbResult<std::uint64_t> {
    const std::string now = stamp();
    auto recovered = db_.recover_spooling_jobs(now);
    if (!recovered) return recovered;
    // Before load_mirror has filled the mirror this loop finds nothing to announce, and the load
    // then brings in rows that are already pending.
    for (auto& job : mirror) {
      if (job.status != JobStatus::Spooling) continue;
      to_recovered(job, now);
      state_.emit_job(state::events::PrintJobUpdated, job);
    }
    return recovered;
  });
}

db::DbResult<void> JobTransitions::load_mirror() {
  return state_.jobs.write([&](std::vector<PrintJob>& mirror) -> db::DbResult<void> {
    // Read under the lock, so no transition can fall between the query and the replacement. No
    // enqueue may be under way: its stored row would be loaded here and then appended again by
    // announce.
    auto rows = db_.list_job_rows();
    if (!rows) return Err{rows.error()};
    mirror = std::move(*rows);
    return {};
  });
}

}  // namespace tavrin::queue
