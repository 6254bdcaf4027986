#pragma once

// Copies the write-ahead log back into the database file on a thread and connection of its own,
// keeps the log near 64 MiB while writes go on, and empties it once they pause.
//
// Why a second connection: a checkpoint copies every photo a second time and waits for the disk.
// Run by the store's connection on its commits, it holds the store for the whole copy, and the
// uploads queued behind it stall. A passive checkpoint on a connection of its own takes no store
// lock, so commits go on while it copies; but it cannot start the log afresh while commits keep
// coming. So once the log passes 64 MiB the store is held only for the tail written during the
// last copy, and the log restarts; and once no write has come for the quiet period, the log is
// copied back and cut to nothing, whatever the writes before were. (Upload benchmark, 8 stations
// paced on a gigabit link: p99 575-610 ms with the log bounded this way, 2.3-2.6 s with a log left
// to grow to the store's 1 GiB backstop, where every commit runs a checkpoint of its own.)

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "queue/sqlite.h"
#include "queue/store_lock.h"

namespace tavrin::queue::db {

class WalCheckpointer {
 public:
  static constexpr std::chrono::milliseconds DefaultQuietPeriod{500};
  static constexpr std::int64_t RestartLogBytes = 64LL << 20;

  // Opens its own connection to the file. `store_lock` serialises the store's own connection and
  // must outlive the checkpointer.
  static sqlite::Result<std::unique_ptr<WalCheckpointer>> start(
      const std::string& filename, StoreLock& store_lock, std::chrono::milliseconds quiet_period = DefaultQuietPeriod,
      std::int64_t restart_log_bytes = RestartLogBytes);

  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;
  ~WalCheckpointer();  // stops and joins; what the log still holds is copied when the store closes

  // After every write: asks for a copy soon. Requests made while one runs are answered by one more.
  void request();

  // Times the log was emptied, and restarted past its bound, so far, for tests.
  std::uint64_t emptied() const;
  std::uint64_t restarted() const;

 private:
  WalCheckpointer(sqlite::Connection connection, StoreLock& store_lock, std::chrono::milliseconds quiet_period,
                  int restart_frames);
  void run(const std::stop_token& stop);
  int copy_log();
  void restart_log();
  bool empty_log();
  bool is_requested() const;

  sqlite::Connection connection_;
  StoreLock& store_lock_;
  const std::chrono::milliseconds quiet_period_;
  const int restart_frames_;  // the log's bound while writes go on
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  bool requested_ = false;
  std::uint64_t emptied_ = 0;
  std::uint64_t restarted_ = 0;
  std::jthread thread_;  // last: started once everything it reads exists
};

}  // namespace tavrin::queue::db
