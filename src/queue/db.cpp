/*
 * Runs the store's fixed SQL statements over one shared connection and turns their outcomes into
 * DbResult values. Reads go through with_statement, which locks, prepares and calls a lambda that
 * steps and copies the rows out. Writes go through write_statement, which wraps the same path and
 * then asks the background checkpointer, if there is one, to trim the log. The rules for job
 * status changes sit in the WHERE clauses, so check and change are one step, and the changed-row
 * count tells the caller whether it happened. The opening functions at the end open a connection,
 * set it up, wrap it and, for a file, attach the checkpointer.
 */
#include "queue/db.h"

#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/logging.h"
#include "model/time_text.h"
#include "queue/db_location.h"
#include "queue/db_rows.h"
#include "queue/db_setup.h"

namespace tavrin::queue::db {

namespace {
const base::NamedLogger db_log{"app_lib::queue::db"};
}  // namespace
namespace {

// JobColumns must name fifteen columns in the order bind_job_row binds them, because the
// placeholders are matched by position; the payload is the sixteenth. The payload stays out of
// JobColumns so that the queries listing jobs do not load every image.
const std::string InsertJobSql = fmt::format(
    "INSERT INTO print_jobs ({}, payload_blob) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
    "?15, ?16)",
    JobColumns);
// A null ?4 keeps whatever completed_at the row has, while a given one replaces it. A job that
// failed at 10:00 and is then marked completed at 10:05 ends with 10:05.
constexpr std::string_view UpdateStatusSql =
    "UPDATE print_jobs SET status = ?1, error_message = ?2, updated_at = ?3, completed_at = COALESCE(?4, "
    "completed_at) WHERE id = ?5";
// The status test inside the UPDATE makes the claim atomic: of two claims on one pending job, the
// second finds 'spooling', changes no row and answers false.
constexpr std::string_view ClaimSql =
    "UPDATE print_jobs SET status = 'spooling', error_message = NULL, updated_at = ?1 WHERE id = ?2 AND status = "
    "'pending'";
// The COALESCE arguments stand the other way round from UpdateStatusSql, so here the time already
// stored wins. Cancelling a cancelled job matches again and moves only updated_at. The payload is
// left in place, which a later retry needs in order to print.
constexpr std::string_view CancelSql =
    "UPDATE print_jobs SET status = 'cancelled', completed_at = COALESCE(completed_at, ?1), updated_at = ?1 "
    "WHERE id = ?2 AND status != 'completed'";
// completed_at has to be cleared here: CancelSql keeps an existing value, so a job retried and
// cancelled again would otherwise show the time of its first end.
constexpr std::string_view RetrySql =
    "UPDATE print_jobs SET status = 'pending', error_message = NULL, completed_at = NULL, retry_count = retry_count "
    "+ 1, updated_at = ?1 WHERE id = ?2 AND status IN ('failed', 'cancelled')";
const std::string NextPendingSql =
    fmt::format("SELECT {} FROM print_jobs WHERE status = 'pending' ORDER BY created_at ASC LIMIT 1", JobColumns);
const std::string ListJobsSql = fmt::format("SELECT {} FROM print_jobs ORDER BY created_at DESC", JobColumns);
constexpr std::string_view LoadPayloadSql = "SELECT payload_blob FROM print_jobs WHERE id = ?1";
constexpr std::string_view ClearPayloadSql = "UPDATE print_jobs SET payload_blob = NULL WHERE id = ?1";
// There is no status condition, so the row is completed from whatever state it is in, and
// completed_at is overwritten rather than kept. Once the payload is gone, load_job_payload answers
// absent for this job.
constexpr std::string_view CompleteSql =
    "UPDATE print_jobs SET status = 'completed', error_message = NULL, updated_at = ?1, completed_at = ?1, "
    "payload_blob = NULL WHERE id = ?2";
// This matches every spooling row, including one that a worker of the running process has just
// claimed, so it belongs before any worker starts. retry_count is untouched: a recovery does not
// count as a retry.
constexpr std::string_view RecoverSql =
    "UPDATE print_jobs SET status = 'pending', updated_at = ?1, error_message = ?2 WHERE status = 'spooling'";
constexpr std::string_view DeleteFailedSql = "DELETE FROM print_jobs WHERE status = 'failed'";
constexpr std::string_view DeleteFinishedSql = "DELETE FROM print_jobs WHERE status IN ('completed', 'cancelled')";
const std::string LoadPrintersSql =
    fmt::format("SELECT {} FROM configured_printers ORDER BY sort_order ASC, created_at ASC", PrinterColumns);
// created_at is missing from the update list on purpose: ?11 and ?12 both carry the current time,
// and on a conflict only updated_at takes it. A column added to the table needs a place in the
// column list, the values, the update list and bind_printer_row.
constexpr std::string_view UpsertPrinterSql =
    "INSERT INTO configured_printers (id, sort_order, system_name, alias, paper_size, cut_mode, enabled, "
    "is_default, total_printed_count, ticket_path, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
    "ON CONFLICT(id) DO UPDATE SET sort_order = excluded.sort_order, system_name = excluded.system_name, "
    "alias = excluded.alias, paper_size = excluded.paper_size, cut_mode = excluded.cut_mode, "
    "enabled = excluded.enabled, is_default = excluded.is_default, "
    "total_printed_count = excluded.total_printed_count, ticket_path = excluded.ticket_path, "
    "updated_at = excluded.updated_at";
constexpr std::string_view DeletePrinterSql = "DELETE FROM configured_printers WHERE id = ?1";
constexpr std::string_view PrintersInitializedSql = "SELECT value FROM app_meta WHERE key = 'printers_initialized'";
constexpr std::string_view MarkPrintersInitializedSql =
    "INSERT OR REPLACE INTO app_meta (key, value) VALUES ('printers_initialized', '1')";
constexpr std::string_view LoadSettingsSql = "SELECT value FROM app_meta WHERE key = 'app_settings'";
constexpr std::string_view SaveSettingsSql = "INSERT OR REPLACE INTO app_meta (key, value) VALUES ('app_settings', ?1)";

// Gives a bare Err, which converts to whichever DbResult the calling lambda returns.
Err<QueueDbError> sqlite_error(const sqlite::Error& error) { return Err{QueueDbError::sqlite(error)}; }

// These are the states in which update_job_row_status stamps completed_at; for pending and
// spooling it binds null and the stored value stays.
bool is_end_state(model::JobStatus status) {
  return status == model::JobStatus::Completed || status == model::JobStatus::Failed ||
         status == model::JobStatus::Cancelled;
}

std::uint64_t as_count(std::int64_t changes) { return changes > 0 ? static_cast<std::uint64_t>(changes) : 0; }

// Holds the lock from preparing a fresh statement until it is finalised, on every path.
template <class Lock, class Fn>
auto with_statement(Lock& store_lock, sqlite::Connection& connection, std::string_view sql, Fn&& fn)
    -> decltype(fn(std::declval<sqlite::Statement&>())) {
  // The guard is declared before the statement, so it is destroyed after it: the statement is
  // finalised while the lock is still held. Swapping the two would let another thread use the
  // connection during finalisation, with no SQLite mutex to stop it.
  const std::lock_guard hold(store_lock);
  auto statement = connection.prepare(sql);
  if (!statement) return sqlite_error(statement.error());
  return fn(*statement);
}

}  // namespace

// Every write goes through here, so that whatever it left in the log is copied back and the log
// emptied once the store is quiet, whichever rows it touched.
template <class Fn>
auto QueueDb::write_statement(std::string_view sql, Fn&& fn) -> decltype(fn(std::declval<sqlite::Statement&>())) {
  // with_statement has released the store lock by the time it returns, so request() is called
  // without it. checkpointer_ is read here unlocked too, which is why it may be set only while the
  // store is being opened. An in-memory store has none and skips the request.
  auto written = with_statement(lock_, connection_, sql, std::forward<Fn>(fn));
  // Also after a failure: a statement that failed part way may still have grown the log.
  if (checkpointer_) checkpointer_->request();
  return written;
}

// ---- Jobs

DbResult<void> QueueDb::insert_job(const model::PrintJob& job, std::span<const std::uint8_t> payload) {
  // Binding is checked before running because SQLite treats an unbound parameter as NULL, so a
  // failed bind could otherwise store a row with a hole in it.
  return write_statement(InsertJobSql, [&](sqlite::Statement& statement) -> DbResult<void> {
    if (auto bound = bind_job_row(statement, job, payload); !bound) return sqlite_error(bound.error());
    if (auto ran = statement.run(); !ran) return sqlite_error(ran.error());
    return {};
  });
}

DbResult<bool> QueueDb::update_job_row_status(std::string_view id, model::JobStatus status,
                                              std::optional<std::string_view> error_message, std::string_view now) {
  return write_statement(UpdateStatusSql, [&](sqlite::Statement& statement) -> DbResult<bool> {
    // All five binds are evaluated, in order, even when an early one fails; the statement runs
    // only if none did.
    auto bound = sqlite::first_failure({
        statement.bind_text(1, model::as_str(status)),
        error_message ? statement.bind_text(2, *error_message) : statement.bind_null(2),
        statement.bind_text(3, now),
        is_end_state(status) ? statement.bind_text(4, now) : statement.bind_null(4),
        statement.bind_text(5, id),
    });
    if (!bound) return sqlite_error(bound.error());
    if (auto ran = statement.run(); !ran) return sqlite_error(ran.error());
    // changes() describes the connection's latest write, so it must be read inside the lambda,
    // under the lock; after that another thread's write could have replaced it. SQLite counts
    // matched rows even when the values stay the same, so true means that the job exists.
    return connection_.changes() > 0;
  });
}

DbResult<bool> QueueDb::claim_pending_job(std::string_view id, std::string_view now) {
  return change_one(ClaimSql, id, now);
}

DbResult<bool> QueueDb::cancel_job_row(std::string_view id, std::string_view now) {
  return change_one(CancelSql, id, now);
}

DbResult<bool> QueueDb::retry_job_row(std::string_view id, std::string_view now) {
  return change_one(RetrySql, id, now);
}

// Only looks at the job and reserves nothing. The caller must still win it with claim_pending_job,
// since it may be cancelled or claimed between the two calls.
DbResult<std::optional<model::PrintJob>> QueueDb::next_pending_job() {
  using Answer = DbResult<std::optional<model::PrintJob>>;
  return with_statement(lock_, connection_, NextPendingSql, [&](sqlite::Statement& statement) -> Answer {
    auto row = statement.step();
    if (!row) return sqlite_error(row.error());
    // No pending row is an ordinary answer, an empty optional inside a successful result, and so
    // distinct from a failed step.
    if (!*row) return std::optional<model::PrintJob>();
    auto job = read_job_row(statement);
    if (!job) return sqlite_error(job.error());
    return std::optional<model::PrintJob>(std::move(*job));
  });
}

DbResult<std::vector<model::PrintJob>> QueueDb::list_job_rows() {
  using Answer = DbResult<std::vector<model::PrintJob>>;
  // The lock is held for the whole walk, so the list shows one moment of the table; writers on
  // other threads wait until the last row is copied.
  return with_statement(lock_, connection_, ListJobsSql, [&](sqlite::Statement& statement) -> Answer {
    std::vector<model::PrintJob> jobs;
    for (;;) {
      auto row = statement.step();
      if (!row) return sqlite_error(row.error());
      if (!*row) return jobs;
      auto job = read_job_row(statement);
      if (!job) return sqlite_error(job.error());
      jobs.push_back(std::move(*job));
    }
  });
}

DbResult<std::optional<std::vector<std::uint8_t>>> QueueDb::load_job_payload(std::string_view id) {
  using Answer = DbResult<std::optional<std::vector<std::uint8_t>>>;
  return with_statement(lock_, connection_, LoadPayloadSql, [&](sqlite::Statement& statement) -> Answer {
    if (auto bound = statement.bind_text(1, id); !bound) return sqlite_error(bound.error());
    auto row = statement.step();
    if (!row) return sqlite_error(row.error());
    // A missing row and a NULL payload give the same empty optional; a caller that must tell them
    // apart has to look the job up.
    if (!*row) return std::optional<std::vector<std::uint8_t>>();
    auto payload = statement.column_optional_blob(0);
    if (!payload) return sqlite_error(payload.error());
    return std::move(*payload);
  });
}

DbResult<bool> QueueDb::clear_job_payload(std::string_view id) {
  return write_statement(ClearPayloadSql, [&](sqlite::Statement& statement) -> DbResult<bool> {
    if (auto bound = statement.bind_text(1, id); !bound) return sqlite_error(bound.error());
    if (auto ran = statement.run(); !ran) return sqlite_error(ran.error());
    // True also when the payload was already NULL, because the row still matches the id.
    return connection_.changes() > 0;
  });
}

DbResult<bool> QueueDb::complete_job_row(std::string_view id, std::string_view now) {
  return change_one(CompleteSql, id, now);
}

// Returns how many jobs went back to pending; zero is the normal answer when none was left
// spooling.
DbResult<std::uint64_t> QueueDb::recover_spooling_jobs(std::string_view now) {
  using Answer = DbResult<std::uint64_t>;
  return write_statement(RecoverSql, [&](sqlite::Statement& statement) -> Answer {
    auto bound = sqlite::first_failure({statement.bind_text(1, now), statement.bind_text(2, RecoveredNote)});
    if (!bound) return sqlite_error(bound.error());
    if (auto ran = statement.run(); !ran) return sqlite_error(ran.error());
    return as_count(connection_.changes());
  });
}

DbResult<std::uint64_t> QueueDb::delete_failed_job_rows() { return change_many(DeleteFailedSql); }

DbResult<std::uint64_t> QueueDb::delete_finished_job_rows() { return change_many(DeleteFinishedSql); }

// ---- Printers

DbResult<std::vector<model::ConfiguredPrinter>> QueueDb::load_configured_printers() {
  using Answer = DbResult<std::vector<model::ConfiguredPrinter>>;
  return with_statement(lock_, connection_, LoadPrintersSql, [&](sqlite::Statement& statement) -> Answer {
    std::vector<model::ConfiguredPrinter> printers;
    for (;;) {
      auto row = statement.step();
      if (!row) return sqlite_error(row.error());
      if (!*row) return printers;
      auto printer = read_printer_row(statement);
      if (!printer) return sqlite_error(printer.error());
      printers.push_back(std::move(*printer));
    }
  });
}

DbResult<void> QueueDb::upsert_configured_printer(const model::ConfiguredPrinter& printer, std::size_t sort_order) {
  // Taken before waiting for the lock, so the stamp is the time of the call and not of the moment
  // the store became free.
  const std::string now = model::now_rfc3339_utc();
  return write_statement(UpsertPrinterSql, [&](sqlite::Statement& statement) -> DbResult<void> {
    if (auto bound = bind_printer_row(statement, printer, sort_order, now); !bound) {
      return sqlite_error(bound.error());
    }
    if (auto ran = statement.run(); !ran) return sqlite_error(ran.error());
    return {};
  });
}

DbResult<bool> QueueDb::delete_configured_printer(std::string_view id) {
  return write_statement(DeletePrinterSql, [&](sqlite::Statement& statement) -> DbResult<bool> {
    if (auto bound = statement.bind_text(1, id); !bound) return sqlite_error(bound.error());
    if (auto ran = statement.run(); !ran) return sqlite_error(ran.error());
    return connection_.changes() > 0;
  });
}

// ---- Metadata

DbResult<bool> QueueDb::are_printers_initialized() {
  // Only the row's presence counts, whatever it holds.
  return with_statement(lock_, connection_, PrintersInitializedSql,
                        [&](sqlite::Statement& statement) -> DbResult<bool> {
                          auto row = statement.step();
                          if (!row) return sqlite_error(row.error());
                          return *row;
                        });
}

// INSERT OR REPLACE makes a repeated call harmless: the row is written again with the same value.
DbResult<void> QueueDb::mark_printers_initialized() {
  return write_statement(MarkPrintersInitializedSql, [&](sqlite::Statement& statement) -> DbResult<void> {
    if (auto ran = statement.run(); !ran) return sqlite_error(ran.error());
    return {};
  });
}

DbResult<std::optional<state::AppSettings>> QueueDb::load_app_settings() {
  using Stored = std::optional<std::string>;
  // Stored separates three outcomes: an error, no settings row yet (an empty optional, for which
  // the caller supplies its own settings), and a text still to be parsed.
  auto stored =
      with_statement(lock_, connection_, LoadSettingsSql, [&](sqlite::Statement& statement) -> DbResult<Stored> {
        auto row = statement.step();
        if (!row) return sqlite_error(row.error());
        if (!*row) return Stored();
        auto text = statement.column_text(0);
        if (!text) return sqlite_error(text.error());
        return Stored(std::move(*text));
      });
  if (!stored) return Err{stored.error()};
  if (!*stored) return std::optional<state::AppSettings>();
  // Parsed outside the lock: the text is ours now.
  auto settings = state::AppSettings::deserialize(**stored);
  if (!settings) return Err{QueueDbError::invalid_data(fmt::format("Settings parse failed: {}", settings.error()))};
  return std::optional<state::AppSettings>(std::move(*settings));
}

DbResult<void> QueueDb::save_app_settings(const state::AppSettings& settings) {
  // Serialised before write_statement is entered, so an exception from it is turned into an error
  // without the lock having been taken, and the stored settings remain as they were.
  std::string text;
  try {
    text = settings.serialize();
  } catch (const std::exception& error) {
    return Err{QueueDbError::invalid_data(fmt::format("Settings serialization failed: {}", error.what()))};
  }
  return write_statement(SaveSettingsSql, [&](sqlite::Statement& statement) -> DbResult<void> {
    if (auto bound = statement.bind_text(1, text); !bound) return sqlite_error(bound.error());
    if (auto ran = statement.run(); !ran) return sqlite_error(ran.error());
    return {};
  });
}

// ---- Helpers

DbResult<bool> QueueDb::change_one(std::string_view sql, std::string_view id, std::string_view now) {
  return write_statement(sql, [&](sqlite::Statement& statement) -> DbResult<bool> {
    auto bound = sqlite::first_failure({statement.bind_text(1, now), statement.bind_text(2, id)});
    if (!bound) return sqlite_error(bound.error());
    if (auto ran = statement.run(); !ran) return sqlite_error(ran.error());
    return connection_.changes() > 0;
  });
}

// For statements without parameters; the count is taken under the same lock as the delete, so it
// belongs to this delete alone.
DbResult<std::uint64_t> QueueDb::change_many(std::string_view sql) {
  return write_statement(sql, [&](sqlite::Statement& statement) -> DbResult<std::uint64_t> {
    if (auto ran = statement.run(); !ran) return sqlite_error(ran.error());
    return as_count(connection_.changes());
  });
}

// ---- Opening

void QueueDb::use_background_checkpoints(std::unique_ptr<WalCheckpointer> checkpointer) {
  // Declared outside the locked block so that it outlives the guard and the old checkpointer is
  // destroyed after the lock is released.
  std::unique_ptr<WalCheckpointer> previous;
  {
    const std::lock_guard hold(lock_);
    for (const char* setting : {
             // A backstop in pages, for a log the background connection cannot keep up with: with
             // the store's 64 KiB pages, 1 GiB.
             "PRAGMA wal_autocheckpoint = 16384",
             // When a commit starts the log afresh, a log grown long in a burst is cut back to 64 MiB.
             "PRAGMA journal_size_limit = 67108864",
         }) {
      // On failure checkpointer_ stays as it was. The new checkpointer is destroyed with the
      // parameter, after the guard has let go of the lock.
      if (auto set = connection_.execute(setting); !set) return;
    }
    previous = std::exchange(checkpointer_, std::move(checkpointer));
  }
  // A replaced checkpointer is stopped only now: it may be waiting for the store lock.
}

DbResult<std::shared_ptr<QueueDb>> init_queue_db(sqlite::Connection connection) {
  // On failure the connection goes out of scope here, which closes it.
  if (auto ready = set_up_connection(connection); !ready) return sqlite_error(ready.error());
  return std::make_shared<QueueDb>(std::move(connection));
}

DbResult<std::shared_ptr<QueueDb>> open_queue_db_at(const std::filesystem::path& path) {
  // A bare file name such as "queue.db" has an empty parent and needs no folder. An existing
  // folder is not an error for create_directories.
  if (const auto parent = path.parent_path(); !parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) {
      return Err{QueueDbError::io(fmt::format("cannot create folder {}: {}", parent.string(), error.message()))};
    }
  }
  auto connection = sqlite::Connection::open(path.string());
  if (!connection) return sqlite_error(connection.error());
  auto db = init_queue_db(std::move(*connection));
  // The checkpointer comes only after set-up has succeeded, because set-up is what chooses the
  // write-ahead log it works on. It is given the lock inside this handle, so it must not outlive
  // the handle; as the last member it is destroyed before the lock.
  if (!db) return db;
  // Without the background connection the store still works, checkpointing as it commits.
  if (auto checkpointer = WalCheckpointer::start(path.string(), (*db)->store_lock())) {
    (*db)->use_background_checkpoints(std::move(*checkpointer));
  } else {
    db_log->warn("background checkpoints unavailable: {}", checkpointer.error().message);
  }
  return db;
}

// Each call makes a new, empty database that belongs to its connection and vanishes with it. No
// checkpointer is attached, as there is no file for a second connection to open.
DbResult<std::shared_ptr<QueueDb>> open_in_memory_queue_db() {
  auto connection = sqlite::Connection::open(":memory:");
  if (!connection) return sqlite_error(connection.error());
  return init_queue_db(std::move(*connection));
}

DbResult<std::shared_ptr<QueueDb>> open_queue_db(const platform::HostFacts& host,
                                                 const std::optional<std::filesystem::path>& path) {
  // Memory is chosen here only when there is no location at all. A location that fails to open is
  // returned as an error, and open_app_state decides on the fallback.
  const auto location = queue_db_location(path, host);
  return location ? open_queue_db_at(*location) : open_in_memory_queue_db();
}

}  // namespace tavrin::queue::db
