// The queue commands over the store file: answers, stored rows and job events.

#include "commands/command_fixture.h"

namespace tavrin::commands::testing {
namespace {

// Builds a job whose two times are equal. The time is copied into the first field before it is
// moved into the second, so swapping those two lines would leave the creation time unspecified.
model::PrintJob stored_job(std::string id, model::JobStatus status, std::string created_at) {
  model::PrintJob job;
  job.id = std::move(id);
  job.client_ip = "192.168.1.20";
  job.filename = "photo.jpg";
  job.copies = 2;
  job.status = status;
  job.created_at = created_at;
  job.updated_at = std::move(created_at);
  if (status == model::JobStatus::Failed) job.error_message = "Printer offline";
  return job;
}

// Starts every test with four jobs created a minute apart, one in each of four states and named
// after it. The name stays while the status changes, so after a retry the job called "failed" is
// pending.
class QueueCommandsTest : public CommandTest {
 protected:
  QueueCommandsTest() {
    using enum model::JobStatus;
    const std::vector<model::PrintJob> jobs{
        stored_job("pending", Pending, "2024-06-01T10:00:00+00:00"),
        stored_job("completed", Completed, "2024-06-01T10:01:00+00:00"),
        stored_job("failed", Failed, "2024-06-01T10:02:00+00:00"),
        stored_job("cancelled", Cancelled, "2024-06-01T10:03:00+00:00"),
    };
    const std::vector<std::uint8_t> payload{1, 2, 3};
    // EXPECT stands here because ASSERT returns from the function, which a constructor does not
    // allow.
    for (const auto& job : jobs) EXPECT_TRUE(store().insert_job(job, payload));
    // The rows were written straight to the store, so the queue in memory has to be loaded after
    // them to know the jobs.
    EXPECT_TRUE(core_->queue().load_mirror());
  }

  // Lists rows as "id:status", for instance "failed:pending" once the failed job has been retried,
  // which makes the name and the state visible together.
  std::vector<std::string> stored_ids() {
    std::vector<std::string> ids;
    auto rows = store().list_job_rows();
    EXPECT_TRUE(rows);
    if (rows) {
      for (const auto& row : *rows) ids.push_back(row.id + ":" + std::string(model::as_str(row.status)));
    }
    return ids;
  }
};

TEST_F(QueueCommandsTest, GetQueueAnswersTheStoredJobsNewestFirst) {
  const auto answer = call("get_queue");
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->size(), 4u);
  EXPECT_EQ((*answer)[0]["id"], "cancelled");
  EXPECT_EQ((*answer)[3]["id"], "pending");
  // Comparing the dumped text also fixes the order of the fields, which a comparison of objects
  // could leave unnoticed.
  EXPECT_EQ(model::dump_json((*answer)[1]),
            R"({"id":"failed","client_ip":"192.168.1.20","filename":"photo.jpg","copies":2,"cut_mode":"none",)"
            R"("status":"failed","created_at":"2024-06-01T10:02:00+00:00","updated_at":"2024-06-01T10:02:00+00:00",)"
            R"("error_message":"Printer offline","retry_count":0})");
  EXPECT_TRUE(sink_->events().empty());
}

// The cases share one queue and run in order. The pending job is first refused a retry and later
// cancelled, and each accepted change raises exactly one event. Retrying takes failed and
// cancelled jobs; cancelling refuses a completed or unknown one.
TEST_F(QueueCommandsTest, RetryAndCancelChangeOnlyJobsInAStateTheyCanChange) {
  struct Case {
    std::string_view command;
    std::string id;
    std::optional<std::string> error;  // none: null answered and the job's event raised
    std::string status_after;
  };
  const std::vector<Case> cases{
      {"retry_job", "pending", "Could not retry job 'pending': not in failed or cancelled status", "pending"},
      {"retry_job", "completed", "Could not retry job 'completed': not in failed or cancelled status", "completed"},
      {"retry_job", "failed", std::nullopt, "pending"},
      {"cancel_job", "completed", "Could not cancel job 'completed': already completed or missing", "completed"},
      {"cancel_job", "nobody", "Could not cancel job 'nobody': already completed or missing", ""},
      {"cancel_job", "pending", std::nullopt, "cancelled"},
      {"retry_job", "cancelled", std::nullopt, "pending"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.id);
    sink_->clear();
    const auto answer = call(c.command, fmt::format(R"({{"jobId":"{}"}})", c.id));
    if (c.error) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), *c.error);
      // A refused change must stay silent, or the window would redraw a job that did not change.
      EXPECT_TRUE(sink_->events().empty());
    } else {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_TRUE(answer->is_null());
      ASSERT_EQ(sink_->names(), std::vector<std::string>{"print-job-updated"});
      EXPECT_EQ(sink_->events()[0].payload["id"], c.id);
      EXPECT_EQ(sink_->events()[0].payload["status"], c.status_after);
    }
    // The unknown job has no row to look up, so its case leaves the status empty and skips this
    // step.
    if (!c.status_after.empty()) {
      const auto ids = stored_ids();
      EXPECT_NE(std::find(ids.begin(), ids.end(), c.id + ":" + c.status_after), ids.end());
    }
  }
  const auto retried = call("get_queue");
  ASSERT_TRUE(retried);
  // Newest first puts the cancelled job at 0 and the failed one at 1. Its single retry counted up
  // from 0 to 1 and removed the error text, whose key is then left out instead of being sent
  // empty.
  EXPECT_EQ((*retried)[1]["retry_count"], 1);
  EXPECT_FALSE((*retried)[1].contains("error_message"));
}

// Two of the four jobs go, the completed and the cancelled one. The rest come back newest first,
// so failed stands before pending.
TEST_F(QueueCommandsTest, ClearingCompletedRemovesCancelledTooWithoutAnEvent) {
  ASSERT_TRUE(call("clear_completed_jobs"));
  EXPECT_EQ(stored_ids(), (std::vector<std::string>{"failed:failed", "pending:pending"}));
  EXPECT_TRUE(sink_->events().empty());
}

TEST_F(QueueCommandsTest, ClearingFailedRaisesTheRemainingListEvenWhenNothingWasDeleted) {
  // The first round deletes the one failed job and leaves three. The second finds none to delete,
  // yet must raise the list of three again.
  for (const std::size_t remaining : {3u, 3u}) {
    sink_->clear();
    const auto answer = call("clear_failed_jobs");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->is_null());
    ASSERT_EQ(sink_->names(), std::vector<std::string>{"queue-updated"});
    EXPECT_EQ(sink_->events()[0].payload.size(), remaining);
  }
  EXPECT_EQ(stored_ids().size(), 3u);
}

// The table is broken after the constructor has filled both the store and the memory, so each
// command meets a failing store with a full queue in memory.
TEST_F(QueueCommandsTest, StoreFailuresAreAnsweredWithTheirText) {
  break_table("print_jobs");
  for (const std::string_view command : {"get_queue", "clear_completed_jobs", "clear_failed_jobs"}) {
    SCOPED_TRACE(command);
    const auto answer = call(command);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("SQLite database error: ")) << answer.error();
  }
  const auto retried = call("retry_job", R"({"jobId":"failed"})");
  ASSERT_FALSE(retried);
  EXPECT_TRUE(retried.error().starts_with("SQLite database error: ")) << retried.error();
  EXPECT_TRUE(sink_->events().empty());
  // Neither clearing command may drop jobs from memory when the store refused the deletion, so all
  // four are still there.
  EXPECT_EQ(state().jobs.read([](const auto& jobs) { return jobs.size(); }), 4u);
}

}  // namespace
}  // namespace tavrin::commands::testing
