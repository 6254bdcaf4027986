// The write-ahead log of a database file is copied back by a connection of its own, and emptied
// once writes pause, whichever writes grew it: a burst of uploads leaves no log the size of the
// burst, and neither do status writes on rows that still hold their photos.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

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
using testing::NowStamp;
using Bytes = std::vector<std::uint8_t>;

std::uintmax_t log_size(const std::filesystem::path& db_file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(db_file.string() + "-wal", error);
  return error ? 0 : size;
}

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

  // Runs a write and waits until the log it grew has been emptied.
  ::testing::AssertionResult emptied_after(const std::function<void()>& write) {
    const auto before = checkpointer_->emptied();
    write();
    if (!wait_for([&] { return checkpointer_->emptied() > before && log_size(path()) == 0; })) {
      return ::testing::AssertionFailure() << "log still " << log_size(path()) << " bytes";
    }
    return ::testing::AssertionSuccess();
  }

  tavrin::testing::TempDir dir_;
  std::shared_ptr<QueueDb> db_;
  WalCheckpointer* checkpointer_ = nullptr;
};

TEST_F(QueueCheckpointTest, EveryKindOfWriteHasItsLogEmptiedOnceTheStorePauses) {
  const Bytes photo(2 << 20, 0x3C);
  ASSERT_TRUE(emptied_after([&] {
    ASSERT_TRUE(db_->insert_job(job("job-1"), photo));
    ASSERT_TRUE(db_->insert_job(job("job-2"), photo));
  }));
  // The photos are in the database file itself now.
  EXPECT_GE(std::filesystem::file_size(path()), 2 * photo.size());

  struct Case {
    const char* what;
    std::function<void()> write;
  };
  const Case cases[] = {
      {"claim of a job holding its photo", [&] { ASSERT_TRUE(db_->claim_pending_job("job-1", NowStamp)); }},
      {"status write with an error text",
       [&] { ASSERT_TRUE(db_->update_job_row_status("job-1", model::JobStatus::Failed, "jam", NowStamp)); }},
      {"retry", [&] { ASSERT_TRUE(db_->retry_job_row("job-1", NowStamp)); }},
      {"cancel", [&] { ASSERT_TRUE(db_->cancel_job_row("job-1", NowStamp)); }},
      {"insert", [&] { ASSERT_TRUE(db_->insert_job(job("job-3"), photo)); }},
      {"completion", [&] { ASSERT_TRUE(db_->complete_job_row("job-2", NowStamp)); }},
      {"payload cleared", [&] { ASSERT_TRUE(db_->clear_job_payload("job-3")); }},
      {"printer stored",
       [&] {
         model::ConfiguredPrinter printer;
         printer.id = "p1";
         printer.system_name = "Kiosk";
         printer.alias = "Kiosk";
         ASSERT_TRUE(db_->upsert_configured_printer(printer, 0));
       }},
      {"settings saved", [&] { ASSERT_TRUE(db_->save_app_settings(state::AppSettings{})); }},
      {"rows deleted", [&] { ASSERT_TRUE(db_->delete_finished_job_rows()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(emptied_after(c.write));
  }
  EXPECT_EQ(db_->load_job_payload("job-2").value(), std::nullopt);
  EXPECT_EQ(testing::ids_of(db_->list_job_rows().value()), (std::vector<std::string>{"job-3"}));
}

TEST_F(QueueCheckpointTest, StoreClosedRightAfterInsertsKeepsEveryPhoto) {
  const Bytes photo(1 << 20, 0x11);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(db_->insert_job(job("job-" + std::to_string(i)), photo));
  db_.reset();  // joins the checkpointer, then closes the store's connection

  auto reopened = open_queue_db_at(path());
  ASSERT_TRUE(reopened) << reopened.error().display();
  for (int i = 0; i < 5; ++i) EXPECT_EQ((*reopened)->load_job_payload("job-" + std::to_string(i)).value(), photo);
}

// While writes go on, a log past its bound is restarted without waiting for a pause: here the
// pause never comes within the test, and one photo is past the bound.
TEST(QueueCheckpointBoundTest, LogPastItsBoundIsRestartedWhileWritesGoOn) {
  tavrin::testing::TempDir dir;
  const auto path = dir / "queue.db";
  auto opened = open_queue_db_at(path);
  ASSERT_TRUE(opened) << opened.error().display();
  auto& db = **opened;
  auto started = WalCheckpointer::start(path.string(), db.store_lock(), std::chrono::hours(1), 1 << 20);
  ASSERT_TRUE(started) << started.error().message;
  auto* checkpointer = started->get();
  db.use_background_checkpoints(std::move(*started));

  const Bytes photo(2 << 20, 0x42);
  ASSERT_TRUE(db.insert_job(job("job-1"), photo));
  ASSERT_TRUE(wait_for([&] { return checkpointer->restarted() >= 1; }));
  const auto log_after_restart = log_size(path);
  ASSERT_TRUE(db.insert_job(job("job-2"), photo));
  // Written from the start of the log again, not after the first photo.
  EXPECT_LE(log_size(path), log_after_restart);
  EXPECT_EQ(checkpointer->emptied(), 0U);
  EXPECT_EQ(db.load_job_payload("job-1").value(), photo);
  EXPECT_EQ(db.load_job_payload("job-2").value(), photo);
}

// The store as the program opens it: an evening of uploads, cancels, retries and failures on
// rows that keep their photos leaves no log behind once the bridge is idle.
TEST(QueueCheckpointDefaultsTest, LogIsEmptiedWithinSecondsOfTheLastWrite) {
  tavrin::testing::TempDir dir;
  const auto path = dir / "queue.db";
  auto opened = open_queue_db_at(path);
  ASSERT_TRUE(opened) << opened.error().display();
  auto& db = **opened;
  const Bytes photo(3 << 20, 0x5A);
  for (int i = 0; i < 6; ++i) {
    const auto id = "job-" + std::to_string(i);
    ASSERT_TRUE(db.insert_job(job(id), photo));
    ASSERT_TRUE(db.cancel_job_row(id, NowStamp));
    ASSERT_TRUE(db.retry_job_row(id, NowStamp));
    ASSERT_TRUE(db.update_job_row_status(id, model::JobStatus::Failed, "Printer out of paper", NowStamp));
  }
  EXPECT_TRUE(wait_for([&] { return log_size(path) == 0; }, 10s)) << log_size(path) << " bytes left";
  EXPECT_EQ(db.load_job_payload("job-5").value(), photo);
}

}  // namespace
}  // namespace tavrin::queue::db
