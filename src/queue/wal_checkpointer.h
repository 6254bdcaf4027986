#pragma once

// Copies the write-ahead log back into the database file on a thread and connection of its own.
//
// A checkpoint copies every photo a second time and waits for the disk; run by the connection
// that committed, it stalls the uploads queued behind it for a tenth of a second or more. A
// passive checkpoint from a second connection takes no lock, so commits go on while it runs. It
// cannot start the log afresh while commits keep coming, so during a burst of uploads the log
// grows; once the store has been quiet for a moment, the log is restarted (the next commit writes
// from its beginning) and cut back to a bounded size.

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

  // Opens its own connection to the file. `store_lock` serialises the store's own connection and
  // must outlive the checkpointer.
  static sqlite::Result<std::unique_ptr<WalCheckpointer>> start(
      const std::string& filename, StoreLock& store_lock, std::chrono::milliseconds quiet_period = DefaultQuietPeriod);

  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;
  ~WalCheckpointer();  // stops and joins; what the log still holds is copied when the store closes

  // After a commit: asks for a checkpoint soon. Requests made while one runs are answered by one more.
  void request();

  // Restarts so far, for tests.
  std::uint64_t restarts() const;

 private:
  WalCheckpointer(sqlite::Connection connection, StoreLock& store_lock, std::chrono::milliseconds quiet_period);
  void run(const std::stop_token& stop);
  bool copy_log();
  void restart_log();

  sqlite::Connection connection_;
  StoreLock& store_lock_;
  const std::chrono::milliseconds quiet_period_;
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  bool requested_ = false;
  std::uint64_t restarts_ = 0;
  std::jthread thread_;  // last: started once everything it reads exists
};

}  // namespace tavrin::queue::db
