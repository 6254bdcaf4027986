// The write-ahead log of a database file is copied back by a connection of its own, and started
// afresh once uploads pause, so a burst does not leave a log the size of the burst.

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "queue/db.h"
#include "queue/wal_checkpointer.h"
#include "store_support.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace tavrin::queue::db {
namespace {

using namespace std::chrono_literals;
using tavrin::testing::wait_for;
using testing::job;
using Bytes = std::vector<std::uint8_t>;

class QueueCheckpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_queue_db_at(path());
    ASSERT_TRUE(opened) << opened.error().display();
    db_ = *opened;
    // A short quiet period; the store's own checkpointer is replaced by this one.
    auto started = WalCheckpointer::start(path().string(), db_->store_lock(), 20ms);
    ASSERT_TRUE(started) << started.error().message;
    checkpointer_ = started->get();
    db_->use_background_checkpoints(std::move(*started));
  }

  std::filesystem::path path() const { return dir_ / "queue.db"; }
  std::uintmax_t log_size() const { return std::filesystem::file_size(path().string() + "-wal"); }

  tavrin::testing::TempDir dir_;
  std::shared_ptr<QueueDb> db_;
  WalCheckpointer* checkpointer_ = nullptr;
};

TEST_F(QueueCheckpointTest, QuietStoreCopiesTheLogBackAndTheNextCommitReusesIt) {
  const Bytes photo(2 << 20, 0x3C);
  ASSERT_TRUE(db_->insert_job(job("job-1"), photo));
  ASSERT_TRUE(wait_for([&] { return checkpointer_->restarts() >= 1; }));
  // The photo is in the database file itself now.
  EXPECT_GE(std::filesystem::file_size(path()), photo.size());
  const auto after_first = log_size();

  ASSERT_TRUE(db_->insert_job(job("job-2"), photo));
  ASSERT_TRUE(wait_for([&] { return checkpointer_->restarts() >= 2; }));
  // Written from the start of the log, not after the first photo.
  EXPECT_LT(log_size(), after_first + photo.size() / 2);
  EXPECT_EQ(db_->load_job_payload("job-1").value(), photo);
  EXPECT_EQ(db_->load_job_payload("job-2").value(), photo);
}

TEST_F(QueueCheckpointTest, StoreClosedRightAfterInsertsKeepsEveryPhoto) {
  const Bytes photo(1 << 20, 0x11);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(db_->insert_job(job("job-" + std::to_string(i)), photo));
  db_.reset();  // joins the checkpointer, then closes the store's connection

  auto reopened = open_queue_db_at(path());
  ASSERT_TRUE(reopened) << reopened.error().display();
  for (int i = 0; i < 5; ++i) EXPECT_EQ((*reopened)->load_job_payload("job-" + std::to_string(i)).value(), photo);
}

}  // namespace
}  // namespace tavrin::queue::db
