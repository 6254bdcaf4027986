#include "queue/wal_checkpointer.h"

#include <algorithm>

#include "base/logging.h"

namespace tavrin::queue::db {
namespace {

const base::NamedLogger db_log{"app_lib::queue::db"};

}  // namespace

sqlite::Result<std::unique_ptr<WalCheckpointer>> WalCheckpointer::start(const std::string& filename,
                                                                        StoreLock& store_lock,
                                                                        std::chrono::milliseconds quiet_period,
                                                                        std::int64_t restart_log_bytes) {
  auto connection = sqlite::Connection::open(filename);
  if (!connection) return Err{connection.error()};
  for (const char* setting : {
           // Only reached when another process holds the database.
           "PRAGMA busy_timeout = 1000",
           // Reading the schema opens the log, without which a checkpoint finds nothing to copy.
           "SELECT count(*) FROM sqlite_schema",
       }) {
    if (auto done = connection->execute(setting); !done) return Err{done.error()};
  }
  auto page_size = connection->prepare("PRAGMA page_size");
  if (!page_size) return Err{page_size.error()};
  auto row = page_size->step();
  if (!row) return Err{row.error()};
  auto bytes = *row ? page_size->column_int64(0) : sqlite::Result<std::int64_t>(0);
  if (!bytes) return Err{bytes.error()};
  const auto restart_frames = static_cast<int>(restart_log_bytes / std::max<std::int64_t>(*bytes, 512));
  return std::unique_ptr<WalCheckpointer>(
      new WalCheckpointer(std::move(*connection), store_lock, quiet_period, restart_frames));
}

WalCheckpointer::WalCheckpointer(sqlite::Connection connection, StoreLock& store_lock,
                                 std::chrono::milliseconds quiet_period, int restart_frames)
    : connection_(std::move(connection)),
      store_lock_(store_lock),
      quiet_period_(quiet_period),
      restart_frames_(restart_frames),
      thread_([this](const std::stop_token& stop) { run(stop); }) {}

WalCheckpointer::~WalCheckpointer() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void WalCheckpointer::request() {
  {
    const std::lock_guard lock(mutex_);
    requested_ = true;
  }
  wake_.notify_one();
}

std::uint64_t WalCheckpointer::emptied() const {
  const std::lock_guard lock(mutex_);
  return emptied_;
}

std::uint64_t WalCheckpointer::restarted() const {
  const std::lock_guard lock(mutex_);
  return restarted_;
}

bool WalCheckpointer::is_requested() const {
  const std::lock_guard lock(mutex_);
  return requested_;
}

void WalCheckpointer::run(const std::stop_token& stop) {
  bool log_in_use = false;
  for (;;) {
    bool requested = false;
    {
      std::unique_lock lock(mutex_);
      const auto woken = [this] { return requested_; };
      // With a log to empty, wait only for the quiet period; otherwise until asked.
      requested = log_in_use ? wake_.wait_for(lock, stop, quiet_period_, woken) : wake_.wait(lock, stop, woken);
      if (stop.stop_requested()) return;
      requested_ = false;
    }
    if (requested) {
      if (copy_log() > restart_frames_) restart_log();
      log_in_use = true;
    } else {
      // A log that could not be emptied now is tried again after the next quiet period.
      log_in_use = !empty_log();
    }
  }
}

// Passive: copies what it can while uploads go on. The frames the log holds, or -1 on failure.
int WalCheckpointer::copy_log() {
  auto copied = connection_.checkpoint(sqlite::CheckpointMode::Passive);
  if (!copied) {
    // Busy: another connection is copying the log right now, which is as good.
    if (!copied.error().is_busy()) db_log->warn("background checkpoint failed: {}", copied.error().message);
    return -1;
  }
  return *copied;
}

// The log has passed its bound while writes keep coming. With the store held, the checkpoint copies
// only what was written during the passive copy before it, and the next commit writes the log from
// its beginning; uploads wait for that tail to reach the disk, which they would do anyway once the
// disk falls behind, but the log stays bounded.
void WalCheckpointer::restart_log() {
  const std::lock_guard hold(store_lock_);
  auto restarted = connection_.checkpoint(sqlite::CheckpointMode::Restart);
  if (!restarted) {
    if (!restarted.error().is_busy()) db_log->warn("background checkpoint failed: {}", restarted.error().message);
    return;
  }
  const std::lock_guard lock(mutex_);
  ++restarted_;
}

// The store has been quiet for the quiet period. The copy runs first without the store, as
// commits may still come; with the store then held nothing reads or writes, so emptying the log
// finds nothing left to copy or wait for, and holds the store only for the cut.
bool WalCheckpointer::empty_log() {
  if (copy_log() < 0) return false;
  const std::lock_guard hold(store_lock_);
  // A write since the copy means the store is busy again: its turn comes at the next pause.
  if (is_requested()) return false;
  auto statement = connection_.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!statement) {
    db_log->warn("background checkpoint failed: {}", statement.error().message);
    return false;
  }
  auto row = statement->step();
  auto busy = row && *row ? statement->column_int64(0) : sqlite::Result<std::int64_t>(0);
  if (!row || !busy) {
    db_log->warn("background checkpoint failed: {}", !row ? row.error().message : busy.error().message);
    return false;
  }
  // Another process reading the file can keep the log from being emptied.
  if (*busy != 0) return false;
  const std::lock_guard lock(mutex_);
  ++emptied_;
  return true;
}

}  // namespace tavrin::queue::db
