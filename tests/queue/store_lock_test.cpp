// The store lock's slow lane: background readers yield to callers waiting for the store, but
// only for their patience.

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "queue/store_lock.h"
#include "support/wait_for.h"

namespace tavrin::queue::db {
namespace {

using namespace std::chrono_literals;
using tavrin::testing::wait_for;

TEST(StoreLockTest, WaitingCallerGoesBeforeAYieldingOneThatCameFirst) {
  StoreLock lock(10s);
  std::mutex order_mutex;
  std::vector<char> order;
  const auto record = [&](char who) {
    const std::lock_guard guard(order_mutex);
    order.push_back(who);
  };

  lock.lock();
  std::atomic<bool> yielding_started{false};
  std::jthread yielding([&] {
    yielding_started = true;
    YieldingLock background(lock);
    const std::lock_guard hold(background);
    record('y');
  });
  ASSERT_TRUE(wait_for([&] { return yielding_started.load(); }));
  std::jthread waiting([&] {
    const std::lock_guard hold(lock);
    record('w');
  });
  ASSERT_TRUE(wait_for([&] { return lock.waiting() == 1; }));
  lock.unlock();
  waiting.join();
  yielding.join();
  EXPECT_EQ(order, (std::vector<char>{'w', 'y'}));
}

TEST(StoreLockTest, YieldingCallerGetsTheStoreAfterItsPatienceUnderAStreamOfCallers) {
  StoreLock lock(20ms);
  std::atomic<bool> stop{false};
  // Two callers taking turns keep somebody waiting nearly all the time.
  const auto busy = [&] {
    while (!stop) {
      const std::lock_guard hold(lock);
      std::this_thread::sleep_for(1ms);
    }
  };
  std::jthread first(busy);
  std::jthread second(busy);
  std::atomic<bool> got_it{false};
  std::jthread background([&] {
    YieldingLock yielding(lock);
    const std::lock_guard hold(yielding);
    got_it = true;
  });
  EXPECT_TRUE(wait_for([&] { return got_it.load(); }, 5s));
  stop = true;
}

TEST(StoreLockTest, YieldingCallerTakesAFreeStoreAtOnce) {
  StoreLock lock(10s);
  const auto start = std::chrono::steady_clock::now();
  {
    YieldingLock yielding(lock);
    const std::lock_guard hold(yielding);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace tavrin::queue::db
