// Every status change of a job writes its row, changes its mirror entry and raises its event from
// one time stamp, so that the three agree.

#include "queue/job_transitions.h"

#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "queue_fixture.h"
#include "support/fake_host_facts.h"

namespace tavrin::queue {
namespace {

using model::JobStatus;
using model::PrintJob;

// The stored form of a mirrored job: the store keeps neither the target printer nor the paper size.
model::Json as_stored(PrintJob job) {
  job.target_printer.reset();
  job.paper_size.reset();
  return model::to_json(job);
}

class JobTransitionsTest : public QueueFixture {
 protected:
  JobTransitions& transitions() { return queue().transitions(); }

  // A printer that accepts the job must be in the pool beforehand; with the single printer used
  // here, the first job is the whole result.
  std::string enqueue_one() {
    auto jobs = queue().enqueue(upload(), image_);
    EXPECT_TRUE(jobs) << jobs.error().display();
    return (*jobs)[0].id;
  }

  // The worker's copy of a job, as it reads it from the store.
  PrintJob taken(const std::string& id) {
    auto job = stored(id);
    EXPECT_EQ(*transitions().claim(job), Claim::Taken);
    return job;
  }

  std::optional<PrintJob> mirrored(const std::string& id) {
    for (const auto& job : state_->jobs.copy()) {
      if (job.id == id) return job;
    }
    return std::nullopt;
  }

  // The whole mirror against the whole store, job by job.
  void expect_mirror_matches_store() {
    const auto rows = db_->list_job_rows();
    ASSERT_TRUE(rows);
    // Keying both sides by id leaves order out of the comparison, while a job held by one side
    // alone still makes the maps differ. Mirror entries pass through as_stored first, because the
    // rows lack two of their fields.
    std::map<std::string, model::Json> in_store;
    for (const auto& job : *rows) in_store[job.id] = model::to_json(job);
    std::map<std::string, model::Json> in_mirror;
    for (const auto& job : state_->jobs.copy()) in_mirror[job.id] = as_stored(job);
    EXPECT_EQ(in_mirror, in_store);
  }
};

// The cases share one store and run in table order, so the counts in the later rows depend on the
// jobs left by the earlier ones. Adding or moving a case can change what recover and the two clear
// cases find.
TEST_F(JobTransitionsTest, EventMirrorAndStoreAgreeAfterEveryTransition) {
  set_pool({printer("A")});
  // Absent means no completion stamp, Stamp means the stamp of this very change, and Earlier means
  // one kept from a previous change.
  enum class CompletedAt { Absent, Stamp, Earlier };
  struct Case {
    const char* name;
    // Runs the transition (after whatever it needs first) and names the job it changed; nothing
    // for the transitions of many jobs.
    std::function<std::optional<std::string>()> run;
    const char* event;  // the last event raised; empty when it raises none
    JobStatus status;
    CompletedAt completed_at;
  };
  const Case cases[] = {
      {"enqueue", [&] { return enqueue_one(); }, "print-job-received", JobStatus::Pending, CompletedAt::Absent},
      {"claim", [&] { return taken(enqueue_one()).id; }, "print-job-updated", JobStatus::Spooling, CompletedAt::Absent},
      {"print",
       [&] {
         auto job = taken(enqueue_one());
         EXPECT_TRUE(*transitions().complete(job));
         // Completing also drops the stored image: the read itself succeeds and the optional
         // inside it is empty.
         EXPECT_FALSE(*db_->load_job_payload(job.id));
         return job.id;
       },
       "print-job-updated", JobStatus::Completed, CompletedAt::Stamp},
      {"fail",
       [&] {
         auto job = taken(enqueue_one());
         EXPECT_TRUE(*transitions().fail(job, "ribbon out"));
         return job.id;
       },
       "print-job-updated", JobStatus::Failed, CompletedAt::Stamp},
      {"cancel a pending job",
       [&] {
         auto id = enqueue_one();
         EXPECT_TRUE(*transitions().cancel(id));
         return id;
       },
       "print-job-updated", JobStatus::Cancelled, CompletedAt::Stamp},
      {"cancel a failed job",
       [&] {
         auto job = taken(enqueue_one());
         EXPECT_TRUE(*transitions().fail(job, "ribbon out"));
         // Cancelling a failed job keeps the completion stamp that fail wrote while updated_at
         // moves on, hence Earlier in this row.
         EXPECT_TRUE(*transitions().cancel(job.id));
         return job.id;
       },
       "print-job-updated", JobStatus::Cancelled, CompletedAt::Earlier},
      {"retry",
       [&] {
         auto id = enqueue_one();
         EXPECT_TRUE(*transitions().cancel(id));
         EXPECT_TRUE(*transitions().retry(id));
         EXPECT_EQ(stored(id).retry_count, 1u);
         return id;
       },
       "print-job-updated", JobStatus::Pending, CompletedAt::Absent},
      {"recover",
       [&] {
         auto id = taken(enqueue_one()).id;
         // The job claimed above is taken back too.
         EXPECT_EQ(*transitions().recover_spooling(), 2u);
         EXPECT_EQ(stored(id).error_message, "Recovered after application restart");
         return id;
       },
       "print-job-updated", JobStatus::Pending, CompletedAt::Absent},
      {"clear failed",
       [&] {
         // Just the job of the "fail" case is still Failed; the one from "cancel a failed job" has
         // become Cancelled and counts as finished.
         EXPECT_EQ(*transitions().clear_failed(), 1u);
         return std::nullopt;
       },
       "queue-updated", JobStatus::Pending, CompletedAt::Absent},
      {"clear finished",
       [&] {
         // These are the printed job and the two cancelled ones. The job of the "retry" case was
         // cancelled too, but is Pending again.
         EXPECT_EQ(*transitions().clear_finished(), 3u);
         return std::nullopt;
       },
       "", JobStatus::Pending, CompletedAt::Absent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink_->clear();
    const auto id = c.run();
    const auto events = sink_->events();
    if (*c.event == '\0') {
      EXPECT_TRUE(events.empty());
    } else {
      ASSERT_FALSE(events.empty());
      // Preparing a case raises events as well (retry follows an enqueue and a cancel), so the
      // comparison is with the last event.
      EXPECT_EQ(events.back().name, c.event);
    }
    expect_mirror_matches_store();
    if (!id) {
      if (!events.empty()) {
        EXPECT_EQ(events.back().payload, model::to_json(state_->jobs.copy()));
      }
      continue;
    }
    const auto entry = mirrored(*id);
    ASSERT_TRUE(entry);
    EXPECT_EQ(events.back().payload, model::to_json(*entry));
    EXPECT_EQ(entry->status, c.status);
    // One stamp, the latest, for the whole change.
    EXPECT_EQ(entry->updated_at, clock_.last());
    switch (c.completed_at) {
      case CompletedAt::Absent: EXPECT_FALSE(entry->completed_at); break;
      case CompletedAt::Stamp: EXPECT_EQ(entry->completed_at, clock_.last()); break;
      case CompletedAt::Earlier:
        ASSERT_TRUE(entry->completed_at);
        // Stamps compare as text, which works because the clock pads its tick to nine digits:
        // 000000009 sorts before 000000010.
        EXPECT_LT(*entry->completed_at, clock_.last());
        break;
    }
  }
  EXPECT_EQ(state_->jobs.copy().size(), 4u);  // the pending ones: enqueued, retried and two recovered
}

TEST_F(JobTransitionsTest, AJobTheMirrorLacksIsAnnouncedFromTheWorkersCopyOnly) {
  // Inserting straight into the store bypasses enqueue, so the row exists while the mirror has no
  // entry for it.
  auto job = upload();
  job.assigned_printer = "A";
  ASSERT_TRUE(db_->insert_job(job, image_));

  auto copy = stored(job.id);
  ASSERT_EQ(*transitions().claim(copy), Claim::Taken);
  ASSERT_TRUE(*transitions().fail(copy, "ribbon out"));
  ASSERT_EQ(sink_->names(), (std::vector<std::string>{"print-job-updated", "print-job-updated"}));
  EXPECT_EQ(sink_->events().back().payload, model::to_json(stored(job.id)));

  // The operator's commands have no copy of their own to announce.
  sink_->clear();
  // Both commands change the row and report true, yet they neither raise an event nor add the job
  // to the mirror.
  ASSERT_TRUE(*transitions().cancel(job.id));
  ASSERT_TRUE(*transitions().retry(job.id));
  EXPECT_TRUE(sink_->events().empty());
  EXPECT_TRUE(state_->jobs.copy().empty());
}

TEST_F(JobTransitionsTest, NoRowChangedMeansNoMirrorChangeAndNoEvent) {
  set_pool({printer("A")});
  const auto id = enqueue_one();
  auto job = taken(id);
  ASSERT_TRUE(*transitions().complete(job));
  const auto before = state_->jobs.copy();
  sink_->clear();

  // The dereferenced false means the store answered and no row was changed; a store error would be
  // a failed result instead.
  EXPECT_FALSE(*transitions().cancel(id));  // completed is final
  EXPECT_FALSE(*transitions().retry(id));
  auto again = stored(id);
  EXPECT_EQ(*transitions().claim(again), Claim::Gone);
  EXPECT_FALSE(*transitions().cancel("job-missing"));
  EXPECT_TRUE(sink_->events().empty());
  EXPECT_EQ(model::to_json(state_->jobs.copy()), model::to_json(before));
}

TEST_F(JobTransitionsTest, AFailedStoreWriteLeavesMirrorAndStoreAsTheyWere) {
  // The trigger below is created through a second connection, which needs a file to open. This
  // call comes before set_pool because it builds a new state, and a pool set earlier would be
  // lost.
  use_file_store();
  set_pool({printer("A")});
  const auto id = enqueue_one();
  auto job = taken(id);
  // The trigger is added after the claim, so the job is already Spooling. From here an update to
  // any other status aborts, which covers Failed, Completed and Cancelled alike.
  exec_on_file(
      "CREATE TRIGGER refuse_end BEFORE UPDATE OF status ON print_jobs WHEN NEW.status != 'spooling' "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  sink_->clear();

  // Here the result itself is the failure and is not dereferenced, unlike a transition that finds
  // no row to change.
  EXPECT_FALSE(transitions().fail(job, "ribbon out"));
  EXPECT_FALSE(transitions().complete(job));
  EXPECT_FALSE(transitions().cancel(id));
  EXPECT_TRUE(sink_->events().empty());
  EXPECT_EQ(stored(id).status, JobStatus::Spooling);
  EXPECT_EQ(mirrored(id)->status, JobStatus::Spooling);
  expect_mirror_matches_store();
}

TEST_F(JobTransitionsTest, StartUpRecoversThenLoadsTheMirrorNewestFirst) {
  // The older job goes in first and already Spooling, as a run that stopped in mid-print would
  // leave it. Insertion order is thus the reverse of the order expected from the mirror.
  auto older = upload();
  older.created_at = "2024-01-01T00:00:00+00:00";
  older.status = JobStatus::Spooling;
  auto newer = upload();
  newer.created_at = "2024-01-02T00:00:00+00:00";
  for (const auto& job : {older, newer}) ASSERT_TRUE(db_->insert_job(job, image_));

  // Recovery runs before the load, so the mirror starts out with the job already back in Pending.
  EXPECT_EQ(*queue().recover_spooling_jobs(), 1u);
  EXPECT_TRUE(sink_->events().empty());  // nothing mirrored yet, so nothing to announce
  ASSERT_TRUE(queue().load_mirror());
  const auto mirror = state_->jobs.copy();
  ASSERT_EQ(mirror.size(), 2u);
  EXPECT_EQ(mirror[0].id, newer.id);
  EXPECT_EQ(mirror[1].status, JobStatus::Pending);
  EXPECT_EQ(mirror[1].error_message, "Recovered after application restart");
  EXPECT_TRUE(sink_->events().empty());
  expect_mirror_matches_store();
}

TEST_F(JobTransitionsTest, StatusQueueLengthCountsPendingAndSpoolingJobs) {
  set_pool({printer("A")});
  enqueue_one();
  // One job stays pending, this one stays spooling and the next one fails, so two of the three
  // count.
  taken(enqueue_one());
  auto failed = taken(enqueue_one());
  ASSERT_TRUE(*transitions().fail(failed, "ribbon out"));
  testing::FakeHostFacts host;
  EXPECT_EQ(state_->build_server_status(host).queue_length, 2u);
}

}  // namespace
}  // namespace tavrin::queue
