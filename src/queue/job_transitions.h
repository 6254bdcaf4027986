#pragma once

// The one place where a print job's status changes. Every transition takes one time stamp, writes
// the job's row with it, applies exactly the same change to the job's mirror entry and announces
// the changed entry, all under the job list's write lock (order: jobs, then the database, then the
// event sink). So the stored row, the mirror and the event never disagree, and nothing else writes
// the mirror. The stamp is taken under that lock too, so that stamps follow the order of changes.
//
// The one exception to the lock is a new job's insert, which carries the photo and takes long: it
// runs outside the lock, and the job is mirrored and announced under it once stored. Until then
// the job counts as unannounced and the worker does not claim it, so that nobody hears of a job
// being printed before hearing of it at all.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "model/records.h"
#include "queue/db.h"
#include "state/app_state.h"

namespace tavrin::queue {

// The time stamp of one transition, as RFC 3339 UTC text.
using JobClock = std::function<std::string()>;

enum class Claim {
  Taken,
  Gone,        // no longer pending: the operator cancelled it after it was picked
  NotYetHeard  // an upload stored it and has yet to announce it
};

class JobTransitions {
 public:
  // Both must outlive this object. Without a clock, the current UTC time.
  JobTransitions(db::QueueDb& db, state::AppState& state, JobClock clock = {});
  JobTransitions(const JobTransitions&) = delete;
  JobTransitions& operator=(const JobTransitions&) = delete;
  ~JobTransitions() = default;

  // (new) -> pending, with created_at = updated_at = the stamp; announced as "print-job-received"
  // once stored. A job that cannot be stored is neither mirrored nor announced.
  db::DbResult<void> enqueue(model::PrintJob& job, std::span<const std::uint8_t> image);

  // The worker's transitions of the job it holds. `job`, its own copy as read from the store, is
  // changed alike; when the mirror lacks the job, that copy is what is announced.
  // pending -> spooling, clearing the error; only while the job is still pending and announced.
  db::DbResult<Claim> claim(model::PrintJob& job);
  // -> completed: updated_at = completed_at = the stamp, no error, the stored photo dropped.
  db::DbResult<bool> complete(model::PrintJob& job);
  // -> failed with the error text: updated_at = completed_at = the stamp.
  db::DbResult<bool> fail(model::PrintJob& job, const std::string& error);

  // The operator's transitions; false when no row changed. A job the mirror lacks is not announced.
  // Any but completed -> cancelled: completed_at kept when set, else the stamp.
  db::DbResult<bool> cancel(std::string_view id);
  // Failed or cancelled -> pending: error and completed_at cleared, one more retry counted.
  db::DbResult<bool> retry(std::string_view id);
  // Failed -> deleted; then "queue-updated" with the jobs left, also when nothing was deleted.
  db::DbResult<std::uint64_t> clear_failed();
  // Completed and cancelled -> deleted, silently.
  db::DbResult<std::uint64_t> clear_finished();

  // Start-up, before the worker runs. Spooling -> pending with the recovery note; each mirrored
  // job that changes is announced.
  db::DbResult<std::uint64_t> recover_spooling();
  // The mirror becomes the stored jobs, newest first, without an event.
  db::DbResult<void> load_mirror();

 private:
  using Change = std::function<void(model::PrintJob&, const std::string& now)>;
  using Write = std::function<db::DbResult<bool>(const std::string& now)>;

  // Writes one job's row; when a row changed, applies `change` to its mirror entry and to `own`
  // (when given) and announces the entry, or else `own`.
  db::DbResult<bool> change_one(std::string_view id, model::PrintJob* own, const Write& write, const Change& change);
  db::DbResult<std::uint64_t> clear(bool failed_only);
  std::string stamp() const;

  db::QueueDb& db_;
  state::AppState& state_;
  JobClock clock_;
  std::unordered_set<std::string> unannounced_;  // guarded by the job list's write lock
};

}  // namespace tavrin::queue
