// The queue store on a real file (WAL, synchronous NORMAL), against SQLite's C API doing the same
// work directly: inserting a job with a 6 MB image, and finding the next pending job among
// 10,000 rows, where the reference scans the table without the index.

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "model/records.h"
#include "model/time_text.h"
#include "queue/db.h"

namespace {

using tavrin::model::JobStatus;
using tavrin::model::PrintJob;
using tavrin::queue::db::QueueDb;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t ImageBytes = 6 * 1024 * 1024;

class BenchDir {
 public:
  BenchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~BenchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  BenchDir(const BenchDir&) = delete;
  BenchDir& operator=(const BenchDir&) = delete;
  std::filesystem::path file() const { return path_ / "queue.db"; }

 private:
  std::filesystem::path path_;
};

Bytes image(std::size_t size) {
  Bytes bytes(size);
  std::mt19937 random(7);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

PrintJob job(std::uint64_t n, std::string created_at, JobStatus status = JobStatus::Pending) {
  PrintJob j;
  j.id = "job-" + std::to_string(n);
  j.client_ip = "192.168.1.20";
  j.filename = "photo.jpg";
  j.assigned_printer = "Kiosk A";
  j.status = status;
  j.created_at = created_at;
  j.updated_at = std::move(created_at);
  return j;
}

std::shared_ptr<QueueDb> open_store(const std::filesystem::path& file) {
  auto opened = tavrin::queue::db::open_queue_db_at(file);
  if (!opened) throw std::runtime_error(opened.error().display());
  return *opened;
}

// Keeps the file from growing by 6 MB per iteration: the rows go, their pages are reused.
void drop_jobs(QueueDb& db, std::uint64_t first, std::uint64_t end) {
  const auto now = tavrin::model::now_rfc3339_utc();
  for (auto n = first; n < end; ++n) {
    (void)db.update_job_row_status("job-" + std::to_string(n), JobStatus::Failed, "x", now);
  }
  (void)db.delete_failed_job_rows();
}

void BM_InsertJob6MB(benchmark::State& state) {
  BenchDir dir;
  auto db = open_store(dir.file());
  const Bytes payload = image(ImageBytes);
  const std::string now = tavrin::model::now_rfc3339_utc();
  std::uint64_t n = 0;
  for (auto _ : state) {
    if (!db->insert_job(job(n, now), payload)) state.SkipWithError("insert failed");
    if (++n % 16 == 0) {
      state.PauseTiming();
      drop_jobs(*db, n - 16, n);
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(ImageBytes));
}
BENCHMARK(BM_InsertJob6MB)->Unit(benchmark::kMillisecond);

// Reference: the same sixteen-column insert through SQLite's C API, on a connection set up alike
// (the store's page cache, no checkpoint at commit); its log is copied back outside the timing, as
// the store's background connection does.
void BM_InsertJob6MB_SqliteReference(benchmark::State& state) {
  BenchDir dir;
  auto db = open_store(dir.file());  // creates the schema
  sqlite3* raw = nullptr;
  sqlite3_open_v2(dir.file().c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite3_exec(raw,
               "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -16384; "
               "PRAGMA wal_autocheckpoint = 0;",
               nullptr, nullptr, nullptr);
  const Bytes payload = image(ImageBytes);
  const std::string now = tavrin::model::now_rfc3339_utc();
  const char* sql =
      "INSERT INTO print_jobs (id, printer_id, client_ip, filename, num_copies, cut_mode, scale, x_offset, y_offset, "
      "status, error_message, retry_count, created_at, updated_at, completed_at, payload_blob) VALUES "
      "(?1, ?2, ?3, ?4, 1, 'none', NULL, NULL, NULL, 'pending', NULL, 0, ?5, ?5, NULL, ?6)";
  std::uint64_t n = 0;
  for (auto _ : state) {
    const std::string id = "job-" + std::to_string(n);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(raw, sql, -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, id.c_str(), -1, nullptr);
    sqlite3_bind_text(statement, 2, "Kiosk A", -1, nullptr);
    sqlite3_bind_text(statement, 3, "192.168.1.20", -1, nullptr);
    sqlite3_bind_text(statement, 4, "photo.jpg", -1, nullptr);
    sqlite3_bind_text(statement, 5, now.c_str(), -1, nullptr);
    sqlite3_bind_blob64(statement, 6, payload.data(), payload.size(), nullptr);
    if (sqlite3_step(statement) != SQLITE_DONE) state.SkipWithError("insert failed");
    sqlite3_finalize(statement);
    if (++n % 16 == 0) {
      state.PauseTiming();
      drop_jobs(*db, n - 16, n);
      sqlite3_wal_checkpoint_v2(raw, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      state.ResumeTiming();
    }
  }
  sqlite3_close_v2(raw);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(ImageBytes));
}
BENCHMARK(BM_InsertJob6MB_SqliteReference)->Unit(benchmark::kMillisecond);

// 10,000 rows inserted in shuffled time order, each with a 4 KB payload (enough to reach overflow
// pages, which the job selects must never read). range(0) of them are pending, the rest completed.
struct QueueOf10k {
  BenchDir dir;
  std::shared_ptr<QueueDb> db;

  explicit QueueOf10k(std::int64_t pending) : db(open_store(dir.file())) {
    constexpr std::uint64_t Rows = 10'000;
    const Bytes payload = image(4096);
    std::vector<std::uint64_t> order(Rows);
    for (std::uint64_t i = 0; i < Rows; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    const auto base = std::chrono::sys_days{std::chrono::year{2024} / 5 / 1};
    for (const auto n : order) {
      const auto stamp =
          tavrin::model::format_rfc3339_utc(base + std::chrono::milliseconds(static_cast<std::int64_t>(n) * 1500));
      // The pending rows are the newest ones, so the oldest rows in time order are all finished.
      const bool is_pending = n >= Rows - static_cast<std::uint64_t>(pending);
      if (!db->insert_job(job(n, stamp, is_pending ? JobStatus::Pending : JobStatus::Completed), payload)) {
        throw std::runtime_error("insert failed");
      }
    }
  }
};

QueueOf10k& queue_of_10k(std::int64_t pending) {
  static std::map<std::int64_t, std::unique_ptr<QueueOf10k>> queues;
  auto& queue = queues[pending];
  if (!queue) queue = std::make_unique<QueueOf10k>(pending);
  return *queue;
}

void BM_NextPendingJob10k(benchmark::State& state) {
  auto& queue = queue_of_10k(state.range(0));
  for (auto _ : state) {
    auto next = queue.db->next_pending_job();
    if (!next || !*next) state.SkipWithError("no pending job");
    benchmark::DoNotOptimize(next);
  }
}
BENCHMARK(BM_NextPendingJob10k)->Arg(10'000)->Arg(10)->Unit(benchmark::kMicrosecond);

// Reference: the same query through the C API with the indexes bypassed (a full table scan).
void BM_NextPendingJob10k_FullScanReference(benchmark::State& state) {
  auto& queue = queue_of_10k(state.range(0));
  sqlite3* raw = nullptr;
  sqlite3_open_v2(queue.dir.file().c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  const char* sql =
      "SELECT id, printer_id, client_ip, filename, num_copies, cut_mode, scale, x_offset, y_offset, status, "
      "error_message, retry_count, created_at, updated_at, completed_at FROM print_jobs NOT INDEXED "
      "WHERE status = 'pending' ORDER BY created_at ASC LIMIT 1";
  for (auto _ : state) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(raw, sql, -1, &statement, nullptr);
    if (sqlite3_step(statement) != SQLITE_ROW) state.SkipWithError("no pending job");
    benchmark::DoNotOptimize(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
  }
  sqlite3_close_v2(raw);
}
BENCHMARK(BM_NextPendingJob10k_FullScanReference)->Arg(10'000)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
