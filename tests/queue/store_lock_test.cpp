// The store lock serves callers in the order they came, so a caller waits only for the callers
// queued ahead of it, however many keep coming after: the print worker is never held off the
// store by a stream of uploads. Counted in turns, not timed.

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "queue/store_lock.h"
#include "support/wait_for.h"

namespace tavrin::queue::db {
namespace {

using tavrin::testing::wait_for;

// Sets a stop flag when it goes out of scope.
class StopAtEnd {
 public:
  explicit StopAtEnd(std::atomic<bool>& stop) : stop_(stop) {}
  StopAtEnd(const StopAtEnd&) = delete;
  StopAtEnd& operator=(const StopAtEnd&) = delete;
  StopAtEnd(StopAtEnd&&) = delete;
  StopAtEnd& operator=(StopAtEnd&&) = delete;
  ~StopAtEnd() { stop_ = true; }

 private:
  std::atomic<bool>& stop_;
};

TEST(StoreLockTest, CallersWaitingForTheStoreHaveItInTheOrderTheyCame) {
  StoreLock lock;
  std::mutex order_mutex;
  std::vector<char> order;
  lock.lock();
  std::vector<std::jthread> callers;
  for (const char who : {'a', 'b', 'c', 'd'}) {
    const auto before = lock.waiting();
    callers.emplace_back([&, who] {
      const std::lock_guard hold(lock);
      const std::lock_guard guard(order_mutex);
      order.push_back(who);
    });
    ASSERT_TRUE(wait_for([&] { return lock.waiting() == before + 1; }));
  }
  lock.unlock();
  callers.clear();  // joins
  EXPECT_EQ(order, (std::vector<char>{'a', 'b', 'c', 'd'}));
}

TEST(StoreLockTest, UnderAStreamOfCallersANewcomerWaitsOnlyForThoseQueuedAheadOfIt) {
  constexpr unsigned Streams = 4;
  StoreLock lock;
  std::atomic<bool> stop{false};
  std::atomic<int> turns{0};  // turns of the stream, counted while they hold the store
  std::vector<std::jthread> streams;
  const StopAtEnd stop_at_end(stop);  // before the streams are joined, also when an assertion ends the test
  for (unsigned i = 0; i < Streams; ++i) {
    streams.emplace_back([&] {
      while (!stop) {
        const std::lock_guard hold(lock);
        ++turns;
      }
    });
  }
  ASSERT_TRUE(wait_for([&] { return turns.load() > 100; }));

  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // With the store held here, every caller of the stream ends up queued; the newcomer comes last.
    lock.lock();
    ASSERT_TRUE(wait_for([&] { return lock.waiting() == Streams; }));
    const int turns_at_arrival = turns.load();
    std::atomic<int> turns_before_newcomer{-1};
    std::jthread newcomer([&] {
      const std::lock_guard hold(lock);
      turns_before_newcomer = turns.load();
    });
    ASSERT_TRUE(wait_for([&] { return lock.waiting() == Streams + 1; }));
    lock.unlock();
    newcomer.join();
    // Each caller queued ahead had the store once; none of those that came back after it did.
    EXPECT_EQ(turns_before_newcomer.load() - turns_at_arrival, static_cast<int>(Streams));
  }
}

TEST(StoreLockTest, ACallerTakesAFreeStoreAtOnce) {
  StoreLock lock;
  lock.lock();
  lock.unlock();
  lock.lock();  // would block for ever if the release had been lost
  EXPECT_EQ(lock.waiting(), 0U);
  lock.unlock();
}

}  // namespace
}  // namespace tavrin::queue::db
