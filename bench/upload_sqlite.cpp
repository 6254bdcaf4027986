// The upload benchmark's reference for the store: bare SQLite in one process, inserting the same
// photo as one job row per upload through the C API on one connection, with the store's schema,
// page size and pragmas and SQLite's own checkpoints. What the bridge adds on top (HTTP, the
// multipart reader, the lock, the worker, the background log copying) shows as the difference.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "model/time_text.h"
#include "queue/db.h"

namespace tavrin::bench {
namespace {

bool exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  std::cerr << sql << ": " << (message != nullptr ? message : "?") << "\n";
  sqlite3_free(message);
  return false;
}

}  // namespace

// Prints one line: inserts=N seconds=S rps=R
int run_sqlite_inserts(const std::filesystem::path& db_path, const std::string& photo_path, int count) {
  std::ifstream file(photo_path, std::ios::binary);
  const std::vector<char> photo((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (photo.empty()) {
    std::cerr << "cannot read " << photo_path << "\n";
    return 1;
  }
  // The store makes the file: its schema and its page size.
  if (auto made = queue::db::open_queue_db_at(db_path); !made) {
    std::cerr << made.error().display() << "\n";
    return 1;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    std::cerr << "cannot open " << db_path << "\n";
    return 1;
  }
  // The pragmas the store sets on its connection; checkpoints are SQLite's default.
  if (!exec(db,
            "PRAGMA journal_mode = WAL; PRAGMA cache_size = -16384; PRAGMA synchronous = NORMAL; "
            "PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 5000;")) {
    return 1;
  }
  const char* sql =
      "INSERT INTO print_jobs (id, printer_id, client_ip, filename, num_copies, cut_mode, scale, x_offset, y_offset, "
      "status, error_message, retry_count, created_at, updated_at, completed_at, payload_blob) VALUES "
      "(?1, 'Bench', '127.0.0.1', 'photo.jpg', 1, 'none', NULL, NULL, NULL, 'pending', NULL, 0, ?2, ?2, NULL, ?3)";
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
    std::cerr << sqlite3_errmsg(db) << "\n";
    return 1;
  }
  int stored = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    const std::string id = "job-" + std::to_string(i);
    const std::string now = model::now_rfc3339_utc();
    sqlite3_bind_text(statement, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, now.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob64(statement, 3, photo.data(), photo.size(), SQLITE_STATIC);
    if (sqlite3_step(statement) == SQLITE_DONE) ++stored;
    sqlite3_reset(statement);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sqlite3_finalize(statement);
  sqlite3_close_v2(db);
  std::printf("inserts=%d seconds=%.3f rps=%.1f\n", stored, seconds, static_cast<double>(stored) / seconds);
  return stored == count ? 0 : 1;
}

}  // namespace tavrin::bench
