/*
 * Exercises the parallel loop, the row counter and the thread count against results that hold for
 * whatever order the threads run in. Tasks write to slots of their own or to atomics, and the
 * checks read them after the loop has returned. Where a lead function runs beside the tasks, it
 * writes a row first and publishes it afterwards, and the tasks wait for that row before reading
 * it.
 */
#include "imaging/parallel.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/wait_for.h"

namespace tavrin::imaging {
namespace {

TEST(ParallelFor, RunsEveryTaskExactlyOnceWhateverTheThreads) {
  // SIZE_MAX asks for far more threads than could be started, so the loop has to cap the request.
  // A count of 0 must return without running a task.
  for (const std::size_t threads : {std::size_t{1}, std::size_t{2}, std::size_t{3}, SIZE_MAX}) {
    for (const std::size_t count : {0U, 1U, 7U, 300U}) {
      SCOPED_TRACE(::testing::Message() << count << " tasks on " << threads << " threads");
      // The counters start at zero and are atomic, so an index handed to two threads shows up as 2
      // instead of as a data race.
      std::vector<std::atomic<int>> runs(count);
      parallel_for(
          count, [&](std::size_t i) { ++runs[i]; }, threads);
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i], 1) << "task " << i;
    }
  }
}

TEST(ParallelFor, TasksReadWhatTheLeadPublishesWhileItRuns) {
  constexpr std::uint32_t Rows = 2000;
  for (const std::size_t threads : {std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    std::vector<std::uint32_t> written(Rows, 0);
    RowProgress progress;
    std::vector<std::uint32_t> seen(Rows, 0);
    parallel_for(
        Rows,
        [&](std::size_t i) {
          const auto row = static_cast<std::uint32_t>(Rows - 1 - i);  // the last rows first: they wait longest
          // The row data is not atomic, so publish and wait_for must also order the memory
          // accesses. With one thread, the lead has to run before task 0 blocks on row 1999, or
          // the loop would never end.
          if (progress.wait_for(row)) seen[row] = written[row];
        },
        threads,
        [&] {
          for (std::uint32_t row = 0; row < Rows; ++row) {
            written[row] = row + 1;
            // The argument is a count of finished rows: publishing 1 releases row 0. Raising it
            // before the write above would let a task read a 0.
            progress.publish(row + 1);
          }
          progress.finish();
        });
    for (std::uint32_t row = 0; row < Rows; ++row) ASSERT_EQ(seen[row], row + 1) << "row " << row;
  }
}

TEST(ParallelFor, RethrowsTheFirstFailureAfterEveryThreadIsDone) {
  struct Case {
    const char* name;
    bool task_throws;
    bool lead_throws;
  };
  for (const auto& c : {Case{"task", true, false}, Case{"lead", false, true}}) {
    SCOPED_TRACE(c.name);
    std::atomic<int> running{0};
    try {
      parallel_for(
          50,
          [&](std::size_t i) {
            ++running;
            if (c.task_throws && i == 3) {
              --running;
              throw std::runtime_error("task 3");
            }
            // An empty function means there is no lead.
            --running;
          },
          4, c.lead_throws ? std::function<void()>([] { throw std::runtime_error("lead"); }) : std::function<void()>());
      ADD_FAILURE() << "nothing was thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.task_throws ? "task 3" : "lead");
    }
    // Every path out of a task decrements the counter, the throwing one included. Zero here means
    // no task was still inside its body when the exception reached the caller.
    EXPECT_EQ(running, 0);
  }
}

TEST(RowProgress, WaitersAreReleasedByRowsOrByTheEnd) {
  struct Case {
    const char* name;
    std::uint32_t published;  // before finishing
    bool expected;            // what a wait for row 10 gives
  };
  for (const auto& c :
       {Case{"row written", 11, true}, Case{"ended before the row", 10, false}, Case{"ended with no rows", 0, false}}) {
    SCOPED_TRACE(c.name);
    RowProgress progress;
    std::atomic<int> result{-1};
    // The waiter may start before or after the rows are published, and the answer must be the
    // same. -1 marks a wait that has not returned.
    std::thread waiter([&] { result = progress.wait_for(10) ? 1 : 0; });
    if (c.published > 0) progress.publish(c.published);
    progress.finish();
    EXPECT_TRUE(tavrin::testing::wait_for([&] { return result != -1; }));
    waiter.join();
    EXPECT_EQ(result, c.expected ? 1 : 0);
    // Finishing does not take back rows: after 10 published rows, row 9 is still granted. With
    // none published, even row 0 is refused.
    EXPECT_EQ(progress.wait_for(c.published == 0 ? 0 : c.published - 1), c.published > 0);
  }
}

TEST(ThreadsFor, StartsAtOneAndNeverExceedsTheCpus) {
  EXPECT_EQ(threads_for(0), 1U);
  EXPECT_EQ(threads_for(1000), 1U);
  EXPECT_GE(threads_for(100'000'000), 1U);
  EXPECT_LE(threads_for(100'000'000), worker_count());
  // Only bounds and order are compared, since the exact number depends on the machine. On a single
  // CPU both sides are 1.
  EXPECT_LE(threads_for(1'000'000), threads_for(10'000'000));
}

}  // namespace
}  // namespace tavrin::imaging
