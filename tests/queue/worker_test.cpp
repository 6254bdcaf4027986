/*
 * Drives the print queue worker with a fake print routine and checks what it leaves behind in the
 * store, the in-memory mirror, the counters and the raised events. Most tests store jobs, run one
 * pass on the calling thread and then look at the results, so their order of events is fixed. The
 * later tests add threads: one holds an upload at its announcement, and two run the background
 * worker against uploads, cancels and retries. Those stop or join their threads before the final
 * comparison, since a running worker could still change what is being read.
 */
#include "queue/worker.h"

#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "queue_fixture.h"
#include "support/wait_for.h"

namespace tavrin::queue {
namespace {

using model::JobStatus;

// A print routine answering with whatever the test sets, recording each request.
struct FakePrinter {
  // Guards the recorded requests only. The answer is read without it, so it has to be set before a
  // worker thread starts.
  std::mutex mutex;
  std::vector<PrintRequest> requests;
  std::function<Status(const PrintRequest&)> answer = [](const PrintRequest&) { return Status{}; };

  PrintRoutine routine() {
    // Captures this object by pointer, so the fake has to outlive every worker holding the
    // routine.
    return [this](const PrintRequest& request) {
      {
        std::lock_guard lock(mutex);
        // Recorded before answering, so a request whose answer fails or throws is counted too. The
        // lock is released first, and a slow answer keeps no one from reading the list.
        requests.push_back(request);
      }
      return answer(request);
    };
  }
};

class WorkerTest : public QueueFixture {
 protected:
  // Stores one job through the normal upload path and gives back the id of the first stored job.
  std::string enqueue_one(std::uint32_t copies = 1) {
    auto job = upload();
    job.copies = copies;
    // An uncommon scale, so the check on the print request shows that the job's own value was
    // passed on.
    job.scale = 0.9f;
    auto jobs = queue().enqueue(job, image_);
    EXPECT_TRUE(jobs) << jobs.error().display();
    // Drops the events raised by the upload, so the lists compared later begin with the worker's
    // first event.
    sink_->clear();
    return (*jobs)[0].id;
  }

  void run_pass() { process_pending_jobs(queue(), fake_.routine()); }

  FakePrinter fake_;
};

// Follows a job of three copies through the whole successful path. The printer's active count is
// raised before printing and lowered after it, and the completed status is announced last, once
// the counters and the activity entry are in place.
TEST_F(WorkerTest, PrintedJobRaisesItsEventsInOrderAndCountsItsCopies) {
  set_pool({printer("Booth A")});
  const auto id = enqueue_one(3);
  run_pass();

  EXPECT_EQ(sink_->names(),
            (std::vector<std::string>{"print-job-updated", "printer-status-updated", "printer-status-updated",
                                      "last-print-updated", "total-prints-updated", "activity-log",
                                      "printer-status-updated", "print-job-updated"}));
  const auto events = sink_->events();
  EXPECT_EQ(events[0].payload["status"], "spooling");
  EXPECT_EQ(events[1].payload[0]["active_jobs"], 1);
  EXPECT_EQ(events[2].payload[0]["active_jobs"], 0);
  EXPECT_TRUE(events[3].payload.get<std::string>().starts_with("data:image/jpeg;base64,iVBORw0KGgo"));
  // Totals count copies, not jobs: one job of three copies adds 3, here and in the printer's own
  // count.
  EXPECT_EQ(events[4].payload, 3);
  EXPECT_EQ(events[5].payload["message"], "Printing photo.jpg to Booth A");
  EXPECT_EQ(events[6].payload[0]["total_printed_count"], 3);
  EXPECT_EQ(events[7].payload["status"], "completed");

  ASSERT_EQ(fake_.requests.size(), 1u);
  const auto& request = fake_.requests[0];
  // The routine is given the system name, while the activity message shows the alias.
  EXPECT_EQ(request.printer_name, "System Booth A");
  EXPECT_EQ(request.document_name, "Tavrin - photo.jpg");
  EXPECT_EQ(request.copies, 3u);
  EXPECT_EQ(request.scale, 0.9f);
  EXPECT_EQ(request.image, image_);

  const auto job = stored(id);
  EXPECT_EQ(job.status, JobStatus::Completed);
  EXPECT_TRUE(job.completed_at);
  // The image is removed from the store once the job is printed; the job's row stays.
  EXPECT_FALSE(*db_->load_job_payload(id));
  EXPECT_EQ(state_->jobs.copy()[0].status, JobStatus::Completed);
  EXPECT_EQ(state_->total_prints(), 3u);
  // Read back from the store, which shows that the printer's count was saved and not only raised
  // in memory.
  EXPECT_EQ((*db_->load_configured_printers())[0].total_printed_count, 3u);
}

TEST_F(WorkerTest, ActivityEntryFollowsTheLanguage) {
  set_pool({printer("Booth A")});
  state_->settings.write([](state::AppSettings& s) { s.language = "id"; });
  enqueue_one();
  run_pass();
  const auto log = state_->activity_log_snapshot();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].message, "Mencetak photo.jpg ke Booth A");
}

// A returned error and a thrown exception both end as a failed job, each with its own message
// prefix. Both cases use the same state, so the second also shows that the worker still works
// after the first.
TEST_F(WorkerTest, RoutineFailuresFailOnlyThatJob) {
  struct Case {
    std::function<Status(const PrintRequest&)> answer;
    std::string error;
  };
  const Case cases[] = {
      {[](const PrintRequest&) -> Status { return Err{std::string("ribbon jam")}; },
       "Spooler error for printer 'Booth A': ribbon jam"},
      {[](const PrintRequest&) -> Status { throw std::runtime_error("boom"); }, "Spooler thread panicked: boom"},
  };
  set_pool({printer("Booth A")});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    fake_.answer = c.answer;
    const auto id = enqueue_one();
    run_pass();
    // Four events instead of the eight of a printed job: last print, total, activity entry and
    // printer count are left out.
    EXPECT_EQ(sink_->names(), (std::vector<std::string>{"print-job-updated", "printer-status-updated",
                                                        "printer-status-updated", "print-job-updated"}));
    EXPECT_EQ(sink_->events().back().payload["error_message"], c.error);
    const auto job = stored(id);
    EXPECT_EQ(job.status, JobStatus::Failed);
    EXPECT_EQ(job.error_message, c.error);
    // A failed job must give its place back, or the printer would go on looking busy.
    EXPECT_EQ(state_->printers.copy()[0].active_jobs, 0u);
  }
  EXPECT_TRUE(state_->activity_log_snapshot().empty());
  EXPECT_FALSE(state_->last_print());
  EXPECT_EQ(state_->total_prints(), 0u);
}

// Whatever goes wrong after the print routine answered success, the sheet is printed: the job is
// never failed, and the rest of the bookkeeping still happens.
TEST_F(WorkerTest, APrintedJobIsNeverRecordedAsFailed) {
  struct ThrowingSink : testing::RecordingSink {
    void emit(std::string_view event, model::Json payload) override {
      // Recorded before throwing, so the event still reaches the list.
      RecordingSink::emit(event, std::move(payload));
      throw std::runtime_error("window gone");
    }
  };
  struct Case {
    const char* name;
    const char* refused_write;  // a trigger that makes the store refuse it
    bool throwing_sink;
    // When the completing write is refused, the store keeps the Spooling status set by the claim.
    JobStatus stored_status;
  };
  const Case cases[] = {
      {"the completing write fails",
       "CREATE TRIGGER refuse BEFORE UPDATE OF status ON print_jobs WHEN NEW.status = 'completed' "
       "BEGIN SELECT RAISE(ABORT, 'disk full'); END",
       false, JobStatus::Spooling},
      {"the printer row write fails",
       "CREATE TRIGGER refuse BEFORE INSERT ON configured_printers BEGIN SELECT RAISE(ABORT, 'disk full'); END", false,
       JobStatus::Completed},
      {"every event throws", nullptr, true, JobStatus::Completed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    use_file_store();
    set_pool({printer("Booth A")});
    const auto id = enqueue_one(2);
    // Added after the pool and the job are stored, so the trigger meets the worker's writes and
    // not the setup.
    if (c.refused_write != nullptr) exec_on_file(c.refused_write);
    if (c.throwing_sink) state_->set_event_sink(std::make_shared<ThrowingSink>());
    run_pass();

    const auto job = stored(id);
    EXPECT_EQ(job.status, c.stored_status);
    EXPECT_FALSE(job.error_message);
    const auto mirror = state_->jobs.copy();
    ASSERT_EQ(mirror.size(), 1u);
    // The mirror follows the store even when the completing write was refused: both then say
    // Spooling, with the same time stamp.
    EXPECT_EQ(mirror[0].status, job.status);
    EXPECT_EQ(mirror[0].updated_at, job.updated_at);
    EXPECT_TRUE(state_->last_print());
    // Two copies were printed, so two are counted whatever happened to the writes or events.
    EXPECT_EQ(state_->total_prints(), 2u);
    EXPECT_EQ(state_->activity_log_snapshot().size(), 1u);
    EXPECT_EQ(state_->printers.copy()[0].total_printed_count, 2u);
    state_->set_event_sink(sink_);
  }
}

// The pool is replaced between uploads so that each job is assigned to the only printer present.
// When the pass runs, the first job's printer is out of paper and the second job's printer is
// gone.
TEST_F(WorkerTest, JobsThatCannotPrintFailBeforeThePrinterIsTouched) {
  set_pool({printer("Booth A")});
  const auto not_ready = enqueue_one();
  set_pool({printer("Booth B")});
  const auto gone = enqueue_one();
  auto faulty = printer("Booth A");
  faulty.paper_status = "Paper Out";
  faulty.status = model::PrinterState::PaperOut;
  set_pool({faulty});
  sink_->clear();
  run_pass();

  EXPECT_EQ(stored(not_ready).error_message,
            "Printer 'Booth A' (System Booth A) is not ready for spooling (status: PaperOut, paper: Paper Out, "
            "ribbon: OK)");
  EXPECT_EQ(stored(gone).error_message, "Assigned printer 'Booth B' was not found in the configured printer pool");
  // Two updates for each of the two jobs. No printer status event is among them, so the active
  // count was not touched.
  EXPECT_EQ(sink_->names(), std::vector<std::string>(4, "print-job-updated"));
  EXPECT_TRUE(fake_.requests.empty());
}

TEST_F(WorkerTest, PrinterIsFoundByAliasIdOrSystemName) {
  for (std::string stored_name : {"Booth A", "id-Booth A", "System Booth A"}) {
    SCOPED_TRACE(stored_name);
    auto job = upload();
    // Inserted straight into the store, which allows any of the three names to stand as the
    // assigned printer.
    job.assigned_printer = stored_name;
    job.status = JobStatus::Pending;
    ASSERT_TRUE(db_->insert_job(job, image_));
    // The wanted printer comes second, so simply taking the first one would be noticed.
    set_pool({printer("Other"), printer("Booth A")});
    run_pass();
    EXPECT_EQ(stored(job.id).status, JobStatus::Completed);
    EXPECT_EQ(fake_.requests.back().printer_name, "System Booth A");
  }
  // No printer is assigned to this job, and the message then shows "none" in place of a name.
  auto orphan = upload();
  ASSERT_TRUE(db_->insert_job(orphan, image_));
  run_pass();
  EXPECT_EQ(stored(orphan.id).error_message, "Assigned printer 'none' was not found in the configured printer pool");
}

TEST_F(WorkerTest, MissingPayloadFailsTheJob) {
  set_pool({printer("A")});
  const auto id = enqueue_one();
  // Removes only the image, so the job is still there for the worker to take and fail.
  ASSERT_TRUE(db_->clear_job_payload(id));
  run_pass();
  EXPECT_EQ(stored(id).error_message, "Job image payload is missing or empty in database");
}

TEST_F(WorkerTest, CancelledJobIsNeitherClaimedNorPrinted) {
  set_pool({printer("A")});
  const auto id = enqueue_one();
  // The claim is conditional: a job that is no longer pending is not taken.
  ASSERT_TRUE(queue().cancel_job(id));
  // A refused claim is an ordinary negative answer, not a store error.
  EXPECT_FALSE(*db_->claim_pending_job(id, "2030-01-01T00:00:00+00:00"));
  run_pass();
  EXPECT_EQ(stored(id).status, JobStatus::Cancelled);
  EXPECT_TRUE(fake_.requests.empty());
}

// An upload held up between storing its job and announcing it, as a preempted thread would be: the
// worker must not take the job (and announce it spooling) before it is announced as received.
TEST_F(WorkerTest, AJobIsAnnouncedAsReceivedBeforeTheWorkerTakesIt) {
  struct StallingSink : testing::RecordingSink {
    std::mutex mutex;
    std::condition_variable changed;
    bool stalled = false;
    bool released = false;
    void emit(std::string_view event, model::Json payload) override {
      if (event == "print-job-received") {
        std::unique_lock lock(mutex);
        stalled = true;
        changed.notify_all();
        // Waiting releases the mutex, so the test can read the stalled flag and call release
        // meanwhile. The flag is tested as well as the signal, so a release that comes early is
        // not lost.
        changed.wait(lock, [&] { return released; });
      }
      // The received event is recorded only after the stall ends. A worker that took the job too
      // early would therefore have its own event recorded ahead of it.
      RecordingSink::emit(event, std::move(payload));
    }
    void release() {
      const std::lock_guard lock(mutex);
      released = true;
      changed.notify_all();
    }
  };
  set_pool({printer("Booth A")});
  auto sink = std::make_shared<StallingSink>();
  state_->set_event_sink(sink);

  std::thread uploader([&] { EXPECT_TRUE(queue().enqueue(upload(), image_)); });
  {
    std::unique_lock lock(sink->mutex);
    // The worker may start only once the upload is known to be held with its job stored; started
    // sooner, it could find nothing to take.
    sink->changed.wait(lock, [&] { return sink->stalled; });
  }
  std::thread worker([&] { run_pass(); });
  // Time enough for a worker that does not wait to print the job meanwhile.
  (void)testing::wait_for(
      [&] {
        // On a passing run this stays false until the time is up, which is why the result is
        // ignored.
        const std::lock_guard lock(fake_.mutex);
        return !fake_.requests.empty();
      },
      std::chrono::milliseconds(300));
  // Has to come before the joins: the uploader cannot return while it is held in the sink.
  sink->release();
  uploader.join();
  worker.join();
  run_pass();  // the first pass may have ended without the job

  const auto names = sink->names();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "print-job-received");
  EXPECT_EQ(names.back(), "print-job-updated");
  // Two passes ran, yet the job was printed once.
  EXPECT_EQ(fake_.requests.size(), 1u);
}

TEST_F(WorkerTest, BackgroundWorkerPrintsUploadsAndStopsCleanly) {
  set_pool({printer("A")});
  // Started before the uploads, so it has to notice jobs that arrive while it is running.
  QueueWorker worker(queue(), fake_.routine());
  std::vector<std::string> ids;
  ids.reserve(5);
  for (int i = 0; i < 5; ++i) ids.push_back(enqueue_one());
  ASSERT_TRUE(testing::wait_for([&] {
    auto rows = db_->list_job_rows();
    return std::all_of(rows->begin(), rows->end(), [](const auto& job) { return job.status == JobStatus::Completed; });
  }));
  // Stopped before counting, so no further request can be added.
  worker.stop();
  std::lock_guard lock(fake_.mutex);
  EXPECT_EQ(fake_.requests.size(), 5u);
}

TEST_F(WorkerTest, ConcurrentUploadsCancelsAndRetriesEndWithStoreAndMirrorAgreeing) {
  set_pool({printer("A"), printer("B")});
  set_strategy(model::RoutingStrategy::RoundRobin);
  // Jobs of two copies fail and the others print, which gives the retries failed jobs to act on.
  // Set before the worker starts, because the fake reads it without a lock.
  fake_.answer = [](const PrintRequest& request) -> Status {
    if (request.copies == 2) return Err{std::string("jammed")};
    return {};
  };
  QueueWorker worker(queue(), fake_.routine());

  constexpr int Threads = 8;
  constexpr int JobsEach = 200;
  std::atomic<bool> uploading{true};
  std::mutex ids_mutex;
  std::vector<std::string> ids;
  std::thread meddler([&] {
    // The fixed seed repeats the sequence of random numbers, though not the way the threads
    // interleave.
    std::mt19937 random(7);
    while (uploading) {
      std::string id;
      {
        std::lock_guard lock(ids_mutex);
        if (ids.empty()) continue;
        // Copied under the lock and used after it, so the uploaders are not held up by a cancel or
        // retry.
        id = ids[random() % ids.size()];
      }
      if (random() % 2 == 0) {
        (void)queue().cancel_job(id);
      } else {
        (void)queue().retry_job(id);
      }
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> uploaders;
  uploaders.reserve(Threads);
  for (int t = 0; t < Threads; ++t) {
    uploaders.emplace_back([&, t] {
      for (int i = 0; i < JobsEach; ++i) {
        auto job = upload();
        // Runs through 1, 2 and 3: thread 0 starts with 1, thread 1 with 2, and thread 0 reaches 3
        // at its third job.
        job.copies = static_cast<std::uint32_t>(1 + (t + i) % 3);
        auto stored_jobs = queue().enqueue(job, image_);
        ASSERT_TRUE(stored_jobs);
        std::lock_guard lock(ids_mutex);
        ids.push_back((*stored_jobs)[0].id);
      }
    });
  }
  for (auto& uploader : uploaders) uploader.join();
  // Cleared only after all uploads are in. Once the meddler is joined too, no one but the worker
  // changes jobs, so a finished job stays finished.
  uploading = false;
  meddler.join();

  const auto finished = [](JobStatus s) {
    return s == JobStatus::Completed || s == JobStatus::Failed || s == JobStatus::Cancelled;
  };
  ASSERT_TRUE(testing::wait_for(
      [&] {
        return state_->jobs.read([&](const std::vector<model::PrintJob>& mirror) {
          return std::all_of(mirror.begin(), mirror.end(), [&](const auto& j) { return finished(j.status); });
        });
      },
      std::chrono::seconds(60)));
  // Without this the worker could write between the two reads below and make them differ.
  worker.stop();

  auto rows = *db_->list_job_rows();
  auto mirror = state_->jobs.copy();
  // 8 threads with 200 jobs each make 1600 rows.
  ASSERT_EQ(rows.size(), std::size_t{Threads} * JobsEach);
  ASSERT_TRUE(std::all_of(rows.begin(), rows.end(), [&](const auto& j) { return finished(j.status); }));
  ASSERT_EQ(mirror.size(), rows.size());
  std::map<std::string, JobStatus> in_store;
  for (const auto& job : rows) in_store[job.id] = job.status;
  // Equal sizes, no id seen twice and every id present in the store together prove that both sides
  // hold the same jobs.
  std::set<std::string> seen;
  for (const auto& job : mirror) {
    ASSERT_TRUE(seen.insert(job.id).second) << "mirrored twice: " << job.id;
    // Checked before the lookup by index, which would otherwise insert a default status for an
    // unknown id.
    ASSERT_TRUE(in_store.contains(job.id));
    EXPECT_EQ(job.status, in_store[job.id]) << job.id;
  }
}

}  // namespace
}  // namespace tavrin::queue
