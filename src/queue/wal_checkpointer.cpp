#include "queue/wal_checkpointer.h"

#include "base/logging.h"

namespace tavrin::queue::db {
namespace {

const base::NamedLogger db_log{"app_lib::queue::db"};

}  // namespace

sqlite::Result<std::unique_ptr<WalCheckpointer>> WalCheckpointer::start(const std::string& filename,
                                                                        StoreLock& store_lock,
                                                                        std::chrono::milliseconds quiet_period) {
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
  return std::unique_ptr<WalCheckpointer>(new WalCheckpointer(std::move(*connection), store_lock, quiet_period));
}

WalCheckpointer::WalCheckpointer(sqlite::Connection connection, StoreLock& store_lock,
                                 std::chrono::milliseconds quiet_period)
    : connection_(std::move(connection)),
      store_lock_(store_lock),
      quiet_period_(quiet_period),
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

std::uint64_t WalCheckpointer::restarts() const {
  const std::lock_guard lock(mutex_);
  return restarts_;
}

void WalCheckpointer::run(const std::stop_token& stop) {
  bool log_in_use = false;
  for (;;) {
    bool requested = false;
    {
      std::unique_lock lock(mutex_);
      const auto woken = [this] { return requested_; };
      // With a log to restart, wait only for the quiet period; otherwise until asked.
      requested = log_in_use ? wake_.wait_for(lock, stop, quiet_period_, woken) : wake_.wait(lock, stop, woken);
      if (stop.stop_requested()) return;
      requested_ = false;
    }
    if (requested) {
      log_in_use = copy_log();
    } else {
      restart_log();
      log_in_use = false;
    }
  }
}

// Passive: copies what it can while uploads go on. True while the log holds frames.
bool WalCheckpointer::copy_log() {
  auto copied = connection_.checkpoint(sqlite::CheckpointMode::Passive);
  if (!copied) {
    // Busy: another connection is copying the log right now, which is as good.
    if (!copied.error().is_busy()) db_log->warn("background checkpoint failed: {}", copied.error().message);
    return true;
  }
  return *copied > 0;
}

// The store has been quiet: with it held, nothing reads or writes, so the restart copies the last
// frames and leaves the log ready to start over.
void WalCheckpointer::restart_log() {
  YieldingLock yielding(store_lock_);
  const std::lock_guard hold(yielding);
  auto restarted = connection_.checkpoint(sqlite::CheckpointMode::Restart);
  if (!restarted) {
    db_log->warn("background checkpoint restart failed: {}", restarted.error().message);
    return;
  }
  const std::lock_guard lock(mutex_);
  ++restarts_;
}

}  // namespace tavrin::queue::db
