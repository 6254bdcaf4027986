#include "queue/db_setup.h"

#include <string>

namespace tavrin::queue::db {
namespace {

// Only ever creates what is missing: an existing database keeps its tables as they are.
constexpr const char* SchemaScript = R"sql(
CREATE TABLE IF NOT EXISTS print_jobs (
  id TEXT PRIMARY KEY NOT NULL,
  printer_id TEXT,
  client_ip TEXT NOT NULL,
  filename TEXT NOT NULL,
  num_copies INTEGER NOT NULL DEFAULT 1,
  cut_mode TEXT NOT NULL DEFAULT 'none',
  scale REAL,
  x_offset REAL,
  y_offset REAL,
  status TEXT NOT NULL DEFAULT 'pending',
  error_message TEXT,
  retry_count INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  completed_at TEXT,
  payload_blob BLOB
);
CREATE INDEX IF NOT EXISTS idx_print_jobs_status ON print_jobs(status);
CREATE INDEX IF NOT EXISTS idx_print_jobs_created_at ON print_jobs(created_at);
CREATE INDEX IF NOT EXISTS idx_print_jobs_status_created ON print_jobs(status, created_at ASC);
CREATE INDEX IF NOT EXISTS idx_print_jobs_printer_status ON print_jobs(printer_id, status);
CREATE TABLE IF NOT EXISTS configured_printers (
  id TEXT PRIMARY KEY NOT NULL,
  sort_order INTEGER NOT NULL DEFAULT 0,
  system_name TEXT NOT NULL,
  alias TEXT NOT NULL,
  paper_size TEXT NOT NULL DEFAULT 'Auto',
  cut_mode TEXT NOT NULL DEFAULT 'none',
  enabled INTEGER NOT NULL DEFAULT 1,
  is_default INTEGER NOT NULL DEFAULT 0,
  total_printed_count INTEGER NOT NULL DEFAULT 0,
  ticket_path TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS app_meta (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL
);
)sql";

bool migration_done(sqlite::Connection& connection) {
  auto statement =
      connection.prepare("SELECT COUNT(1) FROM app_meta WHERE key = 'migration_default_printer_auto_paper_v1'");
  if (!statement) return false;
  auto row = statement->step();
  if (!row || !*row) return false;
  auto count = statement->column_int64(0);
  return count && *count > 0;
}

// The first printer of the pool may be stored with 4x6 paper, which refuses every other size: it
// becomes Auto once, and an operator who sets 4x6 again afterwards keeps it.
void migrate_default_printer_paper(sqlite::Connection& connection) {
  if (migration_done(connection)) return;
  // Best effort: the marker is written even when the update fails, so the update is tried only once.
  (void)connection.execute(
      "UPDATE configured_printers SET paper_size = 'Auto' WHERE id = 'printer-default' AND paper_size = '4x6'");
  (void)connection.execute(
      "INSERT OR REPLACE INTO app_meta (key, value) VALUES ('migration_default_printer_auto_paper_v1', '1')");
}

}  // namespace

sqlite::Result<void> set_up_connection(sqlite::Connection& connection) {
  // Payloads are photos of megabytes: large pages keep the pages, log frames and system calls of
  // one to about a hundred. A new database takes it; an existing one keeps the size it was made with.
  (void)connection.execute("PRAGMA page_size = 65536");
  // An in-memory or temporary database cannot use WAL and keeps its own journal: not an error.
  (void)connection.execute("PRAGMA journal_mode = 'WAL'");
  // Room for a couple of whole photos (16 MiB): a payload written or read in one piece stays in
  // the cache instead of spilling part way.
  (void)connection.execute("PRAGMA cache_size = -16384");
  for (const char* pragma :
       {"PRAGMA synchronous = 'NORMAL'", "PRAGMA foreign_keys = 'ON'", "PRAGMA busy_timeout = 5000"}) {
    if (auto done = connection.execute(pragma); !done) return done;
  }
  if (auto done = connection.execute(SchemaScript); !done) return done;
  migrate_default_printer_paper(connection);
  return {};
}

}  // namespace tavrin::queue::db
