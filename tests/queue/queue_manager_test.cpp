/*
 * Drives the queue manager through its public calls and checks the stored rows, the mirror, the
 * events and the worker's wake-up signal after them. An enqueue settles the paper size, routes the
 * upload, then stores, mirrors and announces one job per chosen printer, and wakes the worker once
 * when all of them are stored. Cancel, retry and the clear calls then act on those jobs by status.
 * Waiting on the signal with a zero timeout consumes it, so the order of those checks matters.
 */
#include <gtest/gtest.h>

#include "queue/routing.h"
#include "queue_fixture.h"

namespace tavrin::queue {
namespace {

using namespace std::chrono_literals;
using model::CutMode;
using model::JobStatus;

class QueueManagerTest : public QueueFixture {};

TEST_F(QueueManagerTest, PaperSizeComesFromTheRequestElseFromTheImage) {
  set_pool({printer("A")});
  struct Case {
    std::optional<std::string> requested;
    CutMode cut;
    std::vector<std::uint8_t> image;
    std::optional<std::string> stored_size;
  };
  const std::vector<std::uint8_t> not_an_image{'G', 'I', 'F', '8', '9', 'a'};
  // A recognised request wins over the image: "4R" gives 4x6 although 600x1800 has the shape of a
  // 2x6 strip. With no request, "Auto" or unknown text such as "letter", the image decides, in
  // either orientation. Two-strip cutting turns 2x6 into 4x6, since two strips lie side by side on
  // one sheet, but leaves 2x8 alone. If the image gives no size either, the request is stored as
  // it came, be it absent or "Auto".
  const Case cases[] = {
      {"4R", CutMode::None, testing::png_header(600, 1800), "4x6"},
      {"Instax Mini", CutMode::None, not_an_image, "polaroid-mini"},
      {std::nullopt, CutMode::None, testing::png_header(600, 1800), "2x6"},
      {"Auto", CutMode::None, testing::png_header(1800, 1200), "4x6"},
      {"letter", CutMode::None, testing::png_header(2480, 3508), "a4"},
      {std::nullopt, CutMode::TwoStrip, testing::png_header(600, 1800), "4x6"},
      {"2x6", CutMode::TwoStrip, not_an_image, "4x6"},
      {std::nullopt, CutMode::TwoStrip, testing::png_header(600, 2400), "2x8"},
      {std::nullopt, CutMode::None, not_an_image, std::nullopt},
      {"Auto", CutMode::None, not_an_image, "Auto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested.value_or("(none)"));
    auto jobs = queue().enqueue(upload(c.requested, c.cut), c.image);
    ASSERT_TRUE(jobs) << jobs.error().display();
    ASSERT_EQ(jobs->size(), 1u);
    EXPECT_EQ((*jobs)[0].paper_size, c.stored_size);
    EXPECT_EQ((*jobs)[0].assigned_printer, "A");
  }
}

TEST_F(QueueManagerTest, BroadcastStoresOneJobPerPrinterAndWakesTheWorkerOnce) {
  set_pool({printer("A"), printer("B"), printer("C")});
  set_strategy(model::RoutingStrategy::Broadcast);
  auto job = upload();
  auto jobs = queue().enqueue(job, image_);
  ASSERT_TRUE(jobs) << jobs.error().display();
  ASSERT_EQ(jobs->size(), 3u);
  for (std::size_t n = 0; n < 3; ++n) {
    // Copies are numbered from 1 in pool order, so n = 1 gives the suffix _2 and printer B.
    const auto id = job.id + "_" + std::to_string(n + 1);
    EXPECT_EQ((*jobs)[n].id, id);
    EXPECT_EQ(stored(id).assigned_printer, std::string(1, static_cast<char>('A' + n)));
    auto payload = db_->load_job_payload(id);
    ASSERT_TRUE(payload && *payload);
    EXPECT_EQ(**payload, image_);
  }
  EXPECT_EQ(sink_->names(), std::vector<std::string>(3, "print-job-received"));
  EXPECT_EQ(state_->jobs.copy().size(), 3u);
  EXPECT_TRUE(queue().wake().wait_for(0ms, {}));
  // The check above took the signal, and nothing is left: three stored jobs make one wake-up, not
  // three.
  EXPECT_FALSE(queue().wake().wait_for(0ms, {}));

  auto single = upload();
  set_strategy(model::RoutingStrategy::LeastBusy);
  auto one = queue().enqueue(single, image_);
  ASSERT_TRUE(one);
  // A job for a single printer keeps the id of the upload, without a suffix.
  EXPECT_EQ((*one)[0].id, single.id);
}

TEST_F(QueueManagerTest, RoutingErrorStoresNothingAndKeepsTheMismatchSizes) {
  set_pool({printer("Booth A", "A4")});
  auto jobs = queue().enqueue(upload("4x6"), image_);
  ASSERT_FALSE(jobs);
  // The error is nested: the queue error holds a routing error, which holds the mismatch with both
  // sizes as separate fields.
  const auto* routing = std::get_if<routing::RoutingError>(&jobs.error().detail);
  ASSERT_NE(routing, nullptr);
  const auto* mismatch = std::get_if<routing::PaperSizeMismatch>(&routing->detail);
  ASSERT_NE(mismatch, nullptr);
  EXPECT_EQ(mismatch->required, "4R (4x6)");
  EXPECT_EQ(mismatch->available, "Booth A: A4");
  EXPECT_TRUE(sink_->events().empty());
  EXPECT_TRUE(db_->list_job_rows()->empty());
  EXPECT_FALSE(queue().wake().wait_for(0ms, {}));
}

TEST_F(QueueManagerTest, FailedStoreInTheMiddleKeepsEarlierJobsAndDoesNotWake) {
  set_pool({printer("A"), printer("B"), printer("C")});
  set_strategy(model::RoutingStrategy::Broadcast);
  auto job = upload();
  // The blocker occupies the id of the second copy, so copy _1 is stored, _2 collides and _3 is
  // not attempted. That leaves two rows, the blocker and _1, but one mirror entry, as the blocker
  // went straight into the store.
  auto blocker = job;
  blocker.id = job.id + "_2";
  ASSERT_TRUE(db_->insert_job(blocker, image_));

  auto jobs = queue().enqueue(job, image_);
  ASSERT_FALSE(jobs);
  EXPECT_TRUE(std::holds_alternative<std::string>(jobs.error().detail));
  EXPECT_TRUE(jobs.error().display().starts_with("SQLite database error: ")) << jobs.error().display();
  EXPECT_EQ(stored(job.id + "_1").status, JobStatus::Pending);
  EXPECT_EQ(sink_->names(), std::vector<std::string>{"print-job-received"});
  EXPECT_EQ(db_->list_job_rows()->size(), 2u);
  ASSERT_EQ(state_->jobs.copy().size(), 1u);  // the job that could not be stored was never mirrored
  EXPECT_EQ(state_->jobs.copy()[0].id, job.id + "_1");
  EXPECT_FALSE(queue().wake().wait_for(0ms, {}));
}

TEST_F(QueueManagerTest, CancelAndRetryFollowTheJobStates) {
  set_pool({printer("A")});
  auto jobs = queue().enqueue(upload(), image_);
  ASSERT_TRUE(jobs);
  const auto id = (*jobs)[0].id;
  (void)queue().wake().wait_for(0ms, {});
  // The wake-up from enqueue has just been taken, so the one found further down must come from the
  // retry.
  sink_->clear();

  EXPECT_EQ(queue().retry_job(id).error(), "Could not retry job '" + id + "': not in failed or cancelled status");
  ASSERT_TRUE(queue().cancel_job(id));
  ASSERT_TRUE(queue().cancel_job(id));  // a cancelled job can be cancelled again
  EXPECT_EQ(stored(id).status, JobStatus::Cancelled);
  EXPECT_EQ(state_->jobs.copy()[0].status, JobStatus::Cancelled);

  ASSERT_TRUE(queue().retry_job(id));
  const auto retried = stored(id);
  EXPECT_EQ(retried.status, JobStatus::Pending);
  EXPECT_EQ(retried.retry_count, 1u);
  EXPECT_FALSE(retried.completed_at);
  EXPECT_EQ(state_->jobs.copy()[0].retry_count, 1u);
  EXPECT_TRUE(queue().wake().wait_for(0ms, {}));
  // The three events are two cancels and one retry; the refused retry at the start raised none.
  EXPECT_EQ(sink_->names(), std::vector<std::string>(3, "print-job-updated"));

  EXPECT_EQ(queue().cancel_job("job-missing").error(),
            "Could not cancel job 'job-missing': already completed or missing");
  finish(id, JobStatus::Completed);
  EXPECT_EQ(queue().cancel_job(id).error(), "Could not cancel job '" + id + "': already completed or missing");
}

TEST_F(QueueManagerTest, ClearingFailedAnnouncesTheQueueWhileClearingFinishedDoesNot) {
  set_pool({printer("A")});
  std::vector<std::string> ids;
  ids.reserve(4);
  for (int i = 0; i < 4; ++i) ids.push_back((*queue().enqueue(upload(), image_))[0].id);
  ASSERT_TRUE(queue().cancel_job(ids[0]));
  finish(ids[1], JobStatus::Failed);
  finish(ids[2], JobStatus::Completed);
  sink_->clear();

  // The jobs are now cancelled, failed, completed and pending, in the order of ids. This call
  // removes the cancelled and the completed one.
  EXPECT_EQ(*queue().clear_completed_jobs(), 2u);
  EXPECT_TRUE(sink_->events().empty());
  EXPECT_EQ(*queue().clear_failed_jobs(), 1u);
  // Clearing announces the queue even when it removes nothing, which accounts for the second
  // event.
  EXPECT_EQ(*queue().clear_failed_jobs(), 0u);
  ASSERT_EQ(sink_->names(), (std::vector<std::string>{"queue-updated", "queue-updated"}));
  ASSERT_EQ(sink_->events().back().payload.size(), 1u);
  EXPECT_EQ(sink_->events().back().payload[0]["id"], ids[3]);
  ASSERT_EQ(queue().list_jobs()->size(), 1u);
}

}  // namespace
}  // namespace tavrin::queue
