// The store's operations, each run against a database file and against the in-memory database.

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "queue/db.h"
#include "store_support.h"
#include "support/temp_dir.h"

namespace tavrin::queue::db {
namespace {

using model::ConfiguredPrinter;
using model::CutMode;
using model::JobStatus;
using model::PrintJob;
using testing::find_job;
using testing::ids_of;
using testing::job;
using testing::NowStamp;
using testing::OldStamp;
using Bytes = std::vector<std::uint8_t>;

// Runs each test twice, once on a database file and once in memory, so both must behave alike.
// SetUp opens the store for the current parameter; a test then inserts rows, calls an operation
// and reads the row back to see what changed and what did not. Rows mostly start with OldStamp and
// job operations are handed NowStamp, so times can be compared exactly. Many operations answer
// with a flag or a count of rows hit, and an unknown id is a false, not an error.
enum class Backing { File, Memory };

class QueueStoreTest : public ::testing::TestWithParam<Backing> {
 protected:
  void SetUp() override {
    // The data folder is not there yet, so the file variant also relies on opening to create it.
    auto opened =
        GetParam() == Backing::File ? open_queue_db_at(dir_ / "data" / "queue.db") : open_in_memory_queue_db();
    ASSERT_TRUE(opened) << opened.error().display();
    db_ = *opened;
  }

  // Later checks for {1, 2, 3} refer to this default payload.
  void insert(const PrintJob& j, const Bytes& payload = {1, 2, 3}) {
    auto inserted = db_->insert_job(j, payload);
    ASSERT_TRUE(inserted) << inserted.error().display();
  }

  // A missing row is recorded as a failure and replaced by an empty job, so the checks that follow
  // compare fields and do not read an empty optional.
  PrintJob stored(const std::string& id) {
    auto found = find_job(*db_, id);
    EXPECT_TRUE(found) << id;
    return found.value_or(PrintJob{});
  }

  tavrin::testing::TempDir dir_;
  // Declared after dir_, so C++ destroys it first and this handle is released while the folder
  // still exists.
  std::shared_ptr<QueueDb> db_;
};

// The generator names the two runs File and Memory in the test output, in place of plain index
// numbers.
INSTANTIATE_TEST_SUITE_P(Backings, QueueStoreTest, ::testing::Values(Backing::File, Backing::Memory),
                         [](const auto& test) { return test.param == Backing::File ? "File" : "Memory"; });

TEST_P(QueueStoreTest, JobRowKeepsEveryStoredFieldButTargetAndPaperSize) {
  PrintJob full = job("job-full", "2024-05-01T10:00:00.123+00:00", JobStatus::Failed);
  // The largest unsigned 32-bit value, which would come back negative or cut if it passed through
  // a signed 32-bit integer.
  full.copies = 4294967295u;
  // Target and assigned printer differ here, so the read shows that an assigned printer wins over
  // the target.
  full.target_printer = "Kiosk B";
  full.assigned_printer = "Kiosk A";
  full.cut_mode = CutMode::TwoStrip;
  full.paper_size = "4x6";
  full.scale = 1.25f;
  full.x_offset = -0.5f;
  full.y_offset = 3.0f;
  full.completed_at = "2024-05-01T10:01:00+00:00";
  full.error_message = "Spooler error";
  full.retry_count = 7;
  insert(full);

  PrintJob expected = full;
  expected.target_printer.reset();
  expected.paper_size.reset();
  // One comparison covers whatever to_json writes, including fields the test does not name.
  EXPECT_EQ(to_json(stored("job-full")), to_json(expected));

  // The job's printer falls back to its target; empty texts stay texts.
  PrintJob targeted = job("job-targeted");
  targeted.target_printer = "Kiosk B";
  targeted.client_ip = "";
  targeted.filename = "";
  insert(targeted);
  const auto read = stored("job-targeted");
  EXPECT_EQ(read.assigned_printer, "Kiosk B");
  EXPECT_FALSE(read.target_printer);
  EXPECT_EQ(read.client_ip, "");
  EXPECT_EQ(read.filename, "");
  // A scale that was never set comes back absent, not as 0.
  EXPECT_FALSE(read.scale);
  EXPECT_FALSE(read.completed_at);

  insert(job("job-plain"));
  EXPECT_FALSE(stored("job-plain").assigned_printer);
}

TEST_P(QueueStoreTest, PayloadIsLoadedAndClearedByJob) {
  Bytes image(70000);
  // 31 is odd, so the low byte runs through all 256 values before it repeats: index 256 gives
  // 7936, whose low byte is 0 again. Zero bytes inside the image must not end it, and 70000 bytes
  // do not fit in one 65536-byte page.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 31);
  insert(job("job-image"), image);
  insert(job("job-empty"), Bytes{});

  EXPECT_EQ(db_->load_job_payload("job-image").value(), image);
  EXPECT_EQ(db_->load_job_payload("job-empty").value(), Bytes{});  // empty, not absent
  EXPECT_EQ(db_->load_job_payload("job-none").value(), std::nullopt);

  EXPECT_TRUE(db_->clear_job_payload("job-image").value());
  // A cleared payload and an unknown job read the same, so absence alone does not tell whether the
  // job exists.
  EXPECT_EQ(db_->load_job_payload("job-image").value(), std::nullopt);
  EXPECT_FALSE(db_->clear_job_payload("job-none").value());
}

TEST_P(QueueStoreTest, CompletingAJobStampsItAndDropsItsPayload) {
  PrintJob j = job("job-done", OldStamp, JobStatus::Spooling);
  // Set beforehand so that its removal on completion can be seen.
  j.error_message = "Recovered after application restart";
  insert(j, Bytes(5000, 7));
  insert(job("job-other"));

  EXPECT_TRUE(db_->complete_job_row("job-done", NowStamp).value());
  const auto done = stored("job-done");
  EXPECT_EQ(done.status, JobStatus::Completed);
  EXPECT_FALSE(done.error_message);
  EXPECT_EQ(done.updated_at, NowStamp);
  // Both stamps must be the one time passed in, not two readings of a clock.
  EXPECT_EQ(done.completed_at, done.updated_at);
  EXPECT_EQ(db_->load_job_payload("job-done").value(), std::nullopt);
  // The other job keeps its payload, so the change is bound to the id.
  EXPECT_EQ(db_->load_job_payload("job-other").value(), (Bytes{1, 2, 3}));
  EXPECT_FALSE(db_->complete_job_row("job-none", NowStamp).value());
}

TEST_P(QueueStoreTest, SecondJobWithTheSameIdFailsAndChangesNothing) {
  insert(job("job-1"));
  PrintJob again = job("job-1");
  again.filename = "other.jpg";
  // Differs from the first insert in both file name and payload, so the checks below would show
  // either one being overwritten.
  auto inserted = db_->insert_job(again, Bytes{9});
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().kind, QueueDbError::Kind::Sqlite);
  EXPECT_EQ(inserted.error().display().rfind("SQLite database error: ", 0), 0u) << inserted.error().display();
  EXPECT_EQ(stored("job-1").filename, "photo.jpg");
  EXPECT_EQ(db_->load_job_payload("job-1").value(), (Bytes{1, 2, 3}));
}

TEST_P(QueueStoreTest, StatusUpdateSetsCompletedAtOnlyForEndStatesAndClearsOrSetsTheError) {
  const struct {
    JobStatus status;
    bool stamps_completed_at;
  } cases[] = {{JobStatus::Pending, false},
               {JobStatus::Spooling, false},
               {JobStatus::Completed, true},
               {JobStatus::Failed, true},
               {JobStatus::Cancelled, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(as_str(c.status));
    // The id is built from the status name; the row of the first round, job-pending, is used again
    // after the loop.
    const std::string id = "job-" + std::string(as_str(c.status));
    PrintJob j = job(id);
    // Given to every status, even Pending, so the loop can tell a column left alone from one that
    // was cleared.
    j.completed_at = OldStamp;
    j.error_message = "Recovered after application restart";
    insert(j);

    // No error text means that the stored one is cleared, not kept.
    ASSERT_TRUE(db_->update_job_row_status(id, c.status, std::nullopt, NowStamp).value());
    const auto read = stored(id);
    EXPECT_EQ(read.status, c.status);
    EXPECT_FALSE(read.error_message);
    EXPECT_EQ(read.updated_at, NowStamp);
    // Spooling, for example, still shows OldStamp, while Failed shows the new time in place of
    // OldStamp.
    EXPECT_EQ(read.completed_at,
              c.stamps_completed_at ? std::optional(read.updated_at) : std::optional<std::string>(OldStamp));
  }

  ASSERT_TRUE(db_->update_job_row_status("job-pending", JobStatus::Failed, "Printer offline", NowStamp).value());
  EXPECT_EQ(stored("job-pending").error_message, "Printer offline");
  // The update itself succeeds; the false says that no row had this id.
  EXPECT_FALSE(db_->update_job_row_status("job-none", JobStatus::Failed, "x", NowStamp).value());
}

TEST_P(QueueStoreTest, CancelLeavesCompletedJobsAndKeepsAnEarlierCompletedAt) {
  PrintJob completed = job("job-completed", OldStamp, JobStatus::Completed);
  completed.completed_at = OldStamp;
  PrintJob cancelled = job("job-cancelled", OldStamp, JobStatus::Cancelled);
  // Each earlier time is different from OldStamp and NowStamp, so a kept value cannot be confused
  // with a new one.
  cancelled.completed_at = "2000-01-02T00:00:00+00:00";
  PrintJob failed = job("job-failed", OldStamp, JobStatus::Failed);
  failed.completed_at = "2000-01-03T00:00:00+00:00";
  for (const auto& j : {completed, cancelled, failed, job("job-pending")}) insert(j);

  // The same false is given for an unknown id below, so a caller cannot tell "already completed"
  // from "not there" by this answer.
  EXPECT_FALSE(db_->cancel_job_row("job-completed", NowStamp).value());
  EXPECT_EQ(stored("job-completed").status, JobStatus::Completed);
  EXPECT_EQ(stored("job-completed").updated_at, OldStamp);

  for (const auto& [id, completed_at] : {std::pair{"job-cancelled", "2000-01-02T00:00:00+00:00"},
                                         std::pair{"job-failed", "2000-01-03T00:00:00+00:00"}}) {
    SCOPED_TRACE(id);
    // Cancelling a job that is already cancelled still counts as a change: the answer is true and
    // updated_at moves, while the time it first ended stays.
    EXPECT_TRUE(db_->cancel_job_row(id, NowStamp).value());
    const auto read = stored(id);
    EXPECT_EQ(read.status, JobStatus::Cancelled);
    EXPECT_EQ(read.completed_at, completed_at);
    EXPECT_EQ(read.updated_at, NowStamp);
  }

  EXPECT_TRUE(db_->cancel_job_row("job-pending", NowStamp).value());
  const auto pending = stored("job-pending");
  EXPECT_EQ(pending.status, JobStatus::Cancelled);
  // With no earlier end time to keep, the cancel time is used for both.
  EXPECT_EQ(pending.completed_at, pending.updated_at);
  EXPECT_FALSE(db_->cancel_job_row("job-none", NowStamp).value());
}

TEST_P(QueueStoreTest, RetryOnlyFromFailedOrCancelled) {
  const struct {
    JobStatus status;
    bool retried;
  } cases[] = {{JobStatus::Pending, false},
               {JobStatus::Spooling, false},
               {JobStatus::Completed, false},
               {JobStatus::Failed, true},
               {JobStatus::Cancelled, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(as_str(c.status));
    const std::string id = "job-" + std::string(as_str(c.status));
    PrintJob j = job(id, OldStamp, c.status);
    // The error, end time and count are filled in for every status, so a refused retry has
    // something to damage and an accepted one something to reset.
    j.error_message = "Paper jam";
    j.completed_at = OldStamp;
    j.retry_count = 2;
    insert(j);

    EXPECT_EQ(db_->retry_job_row(id, NowStamp).value(), c.retried);
    const auto read = stored(id);
    if (c.retried) {
      EXPECT_EQ(read.status, JobStatus::Pending);
      EXPECT_FALSE(read.error_message);
      EXPECT_FALSE(read.completed_at);
      // One more than the 2 it started with; the count goes on from the stored value and does not
      // start over.
      EXPECT_EQ(read.retry_count, 3u);
      EXPECT_EQ(read.updated_at, NowStamp);
    } else {
      // The whole job is compared, updated_at included, so a refused retry may not even touch the
      // stamp.
      EXPECT_EQ(to_json(read), to_json(j));
    }
  }
}

TEST_P(QueueStoreTest, ClaimTakesOnlyAPendingJob) {
  PrintJob recovered = job("job-1");
  recovered.error_message = "Recovered after application restart";
  insert(recovered);
  insert(job("job-2", OldStamp, JobStatus::Cancelled));

  EXPECT_TRUE(db_->claim_pending_job("job-1", NowStamp).value());
  const auto read = stored("job-1");
  EXPECT_EQ(read.status, JobStatus::Spooling);
  // The recovery note is dropped once the job is claimed again.
  EXPECT_FALSE(read.error_message);
  EXPECT_FALSE(read.completed_at);
  // The first claim moved the row to Spooling, so the same call now finds no pending row. The flag
  // is how a caller knows that the job is its own.
  EXPECT_FALSE(db_->claim_pending_job("job-1", NowStamp).value());
  EXPECT_FALSE(db_->claim_pending_job("job-2", NowStamp).value());
  EXPECT_EQ(stored("job-2").status, JobStatus::Cancelled);
}

TEST_P(QueueStoreTest, NextPendingIsTheOldestPendingAndListsAreNewestFirst) {
  EXPECT_EQ(db_->next_pending_job().value(), std::nullopt);
  // Fractions of 3, 6 and 9 digits, or none: the texts order as the times do.
  insert(job("job-a", "2024-05-01T10:00:00.100+00:00"));
  // Text order puts '+' before '.' and before digits, so a time without a fraction comes before
  // the same second with one, and ".100+" before ".100000500+". From oldest to newest that gives
  // d, b, c, a, e.
  insert(job("job-b", "2024-05-01T10:00:00+00:00", JobStatus::Failed));
  insert(job("job-c", "2024-05-01T10:00:00.000001+00:00"));
  insert(job("job-d", "2024-05-01T09:59:59.999999999+00:00", JobStatus::Completed));
  insert(job("job-e", "2024-05-01T10:00:00.100000500+00:00", JobStatus::Spooling));

  // Jobs d and b are older but not pending, so the oldest candidate is c.
  EXPECT_EQ(db_->next_pending_job().value()->id, "job-c");
  ASSERT_TRUE(db_->claim_pending_job("job-c", NowStamp).value());
  EXPECT_EQ(db_->next_pending_job().value()->id, "job-a");

  // The claim gave c a new status and a new updated_at, yet it keeps its place, since the list
  // goes by created_at.
  EXPECT_EQ(ids_of(db_->list_job_rows().value()),
            (std::vector<std::string>{"job-e", "job-a", "job-c", "job-b", "job-d"}));
}

TEST_P(QueueStoreTest, RecoverSpoolingThenDeleteByStatus) {
  insert(job("job-s1", OldStamp, JobStatus::Spooling));
  insert(job("job-s2", OldStamp, JobStatus::Spooling));
  insert(job("job-p", OldStamp, JobStatus::Pending));
  insert(job("job-f", OldStamp, JobStatus::Failed));
  insert(job("job-c", OldStamp, JobStatus::Completed));
  insert(job("job-x", OldStamp, JobStatus::Cancelled));

  // The count is the number of rows moved back to Pending, here s1 and s2.
  EXPECT_EQ(db_->recover_spooling_jobs(NowStamp).value(), 2u);
  const auto recovered = stored("job-s1");
  EXPECT_EQ(recovered.status, JobStatus::Pending);
  EXPECT_EQ(recovered.error_message, "Recovered after application restart");
  EXPECT_EQ(recovered.updated_at, NowStamp);
  // A job that was pending already is not stamped as recovered.
  EXPECT_EQ(stored("job-p").updated_at, OldStamp);
  // The first call left no row in Spooling, so repeating it changes nothing.
  EXPECT_EQ(db_->recover_spooling_jobs(NowStamp).value(), 0u);

  EXPECT_EQ(db_->delete_failed_job_rows().value(), 1u);
  // The failed row is gone by now, so these two are the completed and the cancelled one.
  EXPECT_EQ(db_->delete_finished_job_rows().value(), 2u);
  EXPECT_EQ(db_->delete_finished_job_rows().value(), 0u);
  auto left = ids_of(db_->list_job_rows().value());
  // These jobs share one created_at, so their order in the list is not something to rely on.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"job-p", "job-s1", "job-s2"}));
}

TEST_P(QueueStoreTest, PrintersAreStoredWithoutLiveFieldsAndLoadInSortOrder) {
  ConfiguredPrinter second;
  second.id = "printer-2";
  second.system_name = "HiTi P525L";
  second.alias = "Kiosk B";
  second.paper_size = "4x6";
  second.cut_mode = CutMode::FourBySix;
  second.enabled = false;
  second.is_default = true;
  second.total_printed_count = 42;
  second.ticket_path = "/tickets/printer-2.bin";
  // Live fields are not stored.
  second.is_online = false;
  second.is_ready = false;
  second.status = model::PrinterState::Offline;
  second.paper_status = "Paper Out";
  second.ribbon_status = "Ribbon Out";
  second.active_jobs = 3;
  second.last_seen = "2024-05-01T10:00:00+07:00";
  ConfiguredPrinter first;
  first.id = "printer-default";
  first.system_name = "DNP DS620";
  first.alias = "Kiosk A";

  // Stored in the reverse of their sort order, so the order on loading cannot come from the order
  // of insertion.
  ASSERT_TRUE(db_->upsert_configured_printer(second, 1));
  ASSERT_TRUE(db_->upsert_configured_printer(first, 0));
  auto loaded = db_->load_configured_printers().value();
  ASSERT_EQ(loaded.size(), 2u);

  // The live fields were all given unusual values above. After loading they must show these fixed
  // starting values, whatever the printer reported when it was saved.
  ConfiguredPrinter expected_second = second;
  expected_second.is_online = true;
  expected_second.is_ready = true;
  expected_second.status = model::PrinterState::Ready;
  expected_second.paper_status = "OK";
  expected_second.ribbon_status = "OK";
  expected_second.active_jobs = 0;
  expected_second.last_seen.reset();
  ConfiguredPrinter expected_first = first;
  expected_first.total_printed_count = 0;  // absent is stored as 0
  EXPECT_EQ(to_json(loaded[0]), to_json(expected_first));
  EXPECT_EQ(to_json(loaded[1]), to_json(expected_second));

  // An upsert replaces every stored field, and the order follows sort_order.
  first.alias = "Kiosk A2";
  first.ticket_path = "/tickets/a.bin";
  // Moving from 0 to 5 puts it behind printer-2, which stays at 1.
  ASSERT_TRUE(db_->upsert_configured_printer(first, 5));
  loaded = db_->load_configured_printers().value();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].id, "printer-2");
  EXPECT_EQ(loaded[1].alias, "Kiosk A2");
  EXPECT_EQ(loaded[1].ticket_path, "/tickets/a.bin");

  EXPECT_TRUE(db_->delete_configured_printer("printer-2").value());
  // Deleting again is no error; the false says there was nothing left to delete.
  EXPECT_FALSE(db_->delete_configured_printer("printer-2").value());
  EXPECT_EQ(db_->load_configured_printers().value().size(), 1u);
}

TEST_P(QueueStoreTest, PrintersInitializedMarker) {
  EXPECT_FALSE(db_->are_printers_initialized().value());
  ASSERT_TRUE(db_->mark_printers_initialized());
  // Marking twice must succeed, so callers need not check first.
  ASSERT_TRUE(db_->mark_printers_initialized());
  EXPECT_TRUE(db_->are_printers_initialized().value());
}

TEST_P(QueueStoreTest, SettingsAreSavedAndLoadedBack) {
  // With nothing saved the load succeeds and holds nothing; it does not make up defaults.
  EXPECT_EQ(db_->load_app_settings().value(), std::nullopt);
  state::AppSettings settings = state::AppSettings::defaults("BOOTH");
  settings.port = 47900;
  settings.language = "id";
  settings.default_routing_strategy = model::RoutingStrategy::Failover;
  ASSERT_TRUE(db_->save_app_settings(settings));
  EXPECT_EQ(db_->load_app_settings().value(), settings);

  settings.dark_mode = false;
  // The second save must replace the stored settings, not collide with them.
  ASSERT_TRUE(db_->save_app_settings(settings));
  EXPECT_EQ(db_->load_app_settings().value(), settings);
}

TEST_P(QueueStoreTest, OneHandleServesManyThreads) {
  constexpr int Threads = 4;
  constexpr int PerThread = 50;
  std::vector<std::thread> threads;
  threads.reserve(Threads);
  for (int t = 0; t < Threads; ++t) {
    // All threads share one handle. The index t is copied because the loop goes on changing it,
    // and it is part of each id, so no two threads insert the same job.
    threads.emplace_back([this, t] {
      for (int i = 0; i < PerThread; ++i) {
        const std::string id = "job-" + std::to_string(t) + "-" + std::to_string(i);
        EXPECT_TRUE(db_->insert_job(job(id), Bytes{1}));
        EXPECT_TRUE(db_->list_job_rows());
        EXPECT_TRUE(db_->update_job_row_status(id, JobStatus::Completed, std::nullopt, NowStamp));
      }
    });
  }
  // Joined before counting, so the delete sees the finished work of all threads.
  for (auto& thread : threads) thread.join();
  // 4 threads with 50 jobs each make 200. A lower count would mean that an insert or a status
  // change was lost.
  EXPECT_EQ(db_->delete_finished_job_rows().value(), static_cast<std::uint64_t>(Threads * PerThread));
}

}  // namespace
}  // namespace tavrin::queue::db
