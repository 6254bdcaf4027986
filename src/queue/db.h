#pragma once

// The queue store: the one SQLite database holding print jobs with their image payloads, the
// configured printer pool and a small key-value table of application metadata. Each operation is
// one fixed, parameterised statement run under the handle's mutex; the store knows nothing of
// routing, events or the in-memory lists, and logs nothing.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "model/enums.h"
#include "model/records.h"
#include "platform/host_facts.h"
#include "queue/db_error.h"
#include "queue/sqlite.h"
#include "queue/store_lock.h"
#include "queue/wal_checkpointer.h"
#include "state/app_settings.h"

namespace tavrin::queue::db {

template <class T>
using DbResult = Result<T, QueueDbError>;

// The error text that recover_spooling_jobs leaves on every job it returns to pending.
inline constexpr std::string_view RecoveredNote = "Recovered after application restart";

// One connection behind one lock, shared by every thread for the life of the process. SQLite's
// own connection mutex is off, so this lock is the only serialisation; it is held from preparing
// a statement to finalising it and never while another lock is taken, and callers have it in the
// order they came (StoreLock). A file database copies its write-ahead log back on a connection of
// its own, keeps it bounded while writes go on and empties it once they pause (WalCheckpointer).
class QueueDb {
 public:
  explicit QueueDb(sqlite::Connection connection) : connection_(std::move(connection)) {}
  QueueDb(const QueueDb&) = delete;
  QueueDb& operator=(const QueueDb&) = delete;
  ~QueueDb() = default;

  // Jobs. Operations by id answer false, not an error, when no row changed. A status change
  // stamps the row with the caller's `now` (RFC 3339 UTC), so that the caller can give the job's
  // mirror entry the very same stamps.
  DbResult<void> insert_job(const model::PrintJob& job, std::span<const std::uint8_t> payload);
  // Sets completed_at to now on the way into completed, failed or cancelled (else leaves it); no
  // error text clears the error.
  DbResult<bool> update_job_row_status(std::string_view id, model::JobStatus status,
                                       std::optional<std::string_view> error_message, std::string_view now);
  // Pending to spooling, clearing any error text, only while the job is still pending: a job
  // cancelled after the worker picked it is not taken.
  DbResult<bool> claim_pending_job(std::string_view id, std::string_view now);
  // A completed job stays completed; an earlier completed_at is kept.
  DbResult<bool> cancel_job_row(std::string_view id, std::string_view now);
  // Only a failed or cancelled job goes back to pending.
  DbResult<bool> retry_job_row(std::string_view id, std::string_view now);
  DbResult<std::optional<model::PrintJob>> next_pending_job();  // oldest created_at first
  DbResult<std::vector<model::PrintJob>> list_job_rows();       // newest first; one bad row fails all
  // Absent when there is no such job or its payload was cleared.
  DbResult<std::optional<std::vector<std::uint8_t>>> load_job_payload(std::string_view id);
  DbResult<bool> clear_job_payload(std::string_view id);
  // Completed with its payload cleared, in one statement: SQLite rewrites a whole row on every
  // update, so marking a job done and then dropping its photo would copy the photo once more.
  DbResult<bool> complete_job_row(std::string_view id, std::string_view now);
  // Spooling back to pending after a restart, with the note "Recovered after application restart".
  DbResult<std::uint64_t> recover_spooling_jobs(std::string_view now);
  DbResult<std::uint64_t> delete_failed_job_rows();
  DbResult<std::uint64_t> delete_finished_job_rows();  // completed and cancelled

  // Printers, in pool order. An upsert keeps the row's first created_at.
  DbResult<std::vector<model::ConfiguredPrinter>> load_configured_printers();
  DbResult<void> upsert_configured_printer(const model::ConfiguredPrinter& printer, std::size_t sort_order);
  DbResult<bool> delete_configured_printer(std::string_view id);

  // Metadata.
  DbResult<bool> are_printers_initialized();
  DbResult<void> mark_printers_initialized();
  // A stored text that does not parse gives InvalidData("Settings parse failed: ...").
  DbResult<std::optional<state::AppSettings>> load_app_settings();
  DbResult<void> save_app_settings(const state::AppSettings& settings);

  // Hands checkpoints to a background connection, which every write asks for one; this connection
  // then checkpoints only as a backstop, when a burst has grown the log far beyond what the
  // background one leaves. Part of opening the store: called before any other thread uses it.
  void use_background_checkpoints(std::unique_ptr<WalCheckpointer> checkpointer);
  StoreLock& store_lock() { return lock_; }

 private:
  DbResult<bool> change_one(std::string_view sql, std::string_view id, std::string_view now);
  DbResult<std::uint64_t> change_many(std::string_view sql);
  template <class Fn>
  auto write_statement(std::string_view sql, Fn&& fn) -> decltype(fn(std::declval<sqlite::Statement&>()));

  StoreLock lock_;
  sqlite::Connection connection_;
  std::unique_ptr<WalCheckpointer> checkpointer_;  // after the connection: stopped before it closes
};

// Opens the database at queue_db_location(path, host): a file, or the in-memory database when no
// location applies. A failure is reported as it is; no other location is tried.
DbResult<std::shared_ptr<QueueDb>> open_queue_db(const platform::HostFacts& host,
                                                 const std::optional<std::filesystem::path>& path = std::nullopt);

// Creates the parent folder when missing (Io on failure), opens the file (Sqlite) and sets it up.
DbResult<std::shared_ptr<QueueDb>> open_queue_db_at(const std::filesystem::path& path);

DbResult<std::shared_ptr<QueueDb>> open_in_memory_queue_db();

// Pragmas (WAL where the file allows it, synchronous NORMAL, foreign keys, 5 s busy wait), the
// schema, the one-time migration; then the handle. On failure the connection is closed.
DbResult<std::shared_ptr<QueueDb>> init_queue_db(sqlite::Connection connection);

}  // namespace tavrin::queue::db
