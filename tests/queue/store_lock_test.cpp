// The store lock's lane for the print worker's reads: they give way to callers waiting for the
// store until their deadline, and from then on the store is theirs at its next release, however
// many callers keep coming. Time is a fake clock, so no test depends on how fast threads run.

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
using TimePoint = StoreLock::TimePoint;

class FakeClock {
 public:
  TimePoint now() const { return TimePoint(std::chrono::milliseconds(ms_.load())); }
  void set(std::chrono::milliseconds at) { ms_ = at.count(); }
  StoreLock::Now as_now() {
    return [this] { return now(); };
  }

 private:
  std::atomic<std::int64_t> ms_{0};
};

TimePoint at(std::chrono::milliseconds ms) { return TimePoint(ms); }

// Who had the store, in order.
class Turns {
 public:
  void record(char who) {
    const std::lock_guard guard(mutex_);
    order_.push_back(who);
  }
  std::vector<char> order() const {
    const std::lock_guard guard(mutex_);
    return order_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<char> order_;
};

TEST(StoreLockTest, BeforeItsDeadlineAReadGivesWayToACallerThatCameLater) {
  FakeClock clock;
  StoreLock lock(clock.as_now());
  Turns turns;
  lock.lock();
  std::jthread reader([&] {
    GivingWayLock giving_way(lock, at(500ms));
    const std::lock_guard hold(giving_way);
    turns.record('r');
  });
  ASSERT_TRUE(wait_for([&] { return lock.giving_way() == 1; }));
  std::jthread upload([&] {
    const std::lock_guard hold(lock);
    turns.record('u');
  });
  ASSERT_TRUE(wait_for([&] { return lock.waiting() == 1; }));
  clock.set(499ms);
  lock.unlock();
  upload.join();
  reader.join();
  EXPECT_EQ(turns.order(), (std::vector<char>{'u', 'r'}));
}

TEST(StoreLockTest, OnceDueAReadTakesTheStoreAtItsNextReleaseAheadOfEveryWaitingCaller) {
  FakeClock clock;
  StoreLock lock(clock.as_now());
  std::atomic<bool> stop{false};
  std::atomic<int> others{0};  // turns of the stream, counted while they hold the store
  // A stream of callers that keeps somebody waiting nearly all the time.
  const auto stream = [&] {
    while (!stop) {
      const std::lock_guard hold(lock);
      ++others;
    }
  };
  lock.lock();
  std::atomic<int> others_before_reader{-1};
  std::jthread reader([&] {
    GivingWayLock giving_way(lock, at(500ms));
    const std::lock_guard hold(giving_way);
    others_before_reader = others.load();
  });
  ASSERT_TRUE(wait_for([&] { return lock.giving_way() == 1; }));
  std::jthread first(stream);
  std::jthread second(stream);
  std::jthread third(stream);
  ASSERT_TRUE(wait_for([&] { return lock.waiting() == 3; }));

  // The deadline passes while the store is held with the stream waiting behind it.
  clock.set(500ms);
  lock.unlock();
  ASSERT_TRUE(wait_for([&] { return others_before_reader.load() >= 0; }));
  stop = true;
  EXPECT_EQ(others_before_reader.load(), 0);
}

TEST(StoreLockTest, CallersWaitingForTheStoreHaveItInTheOrderTheyCame) {
  StoreLock lock;
  Turns turns;
  lock.lock();
  std::vector<std::jthread> callers;
  for (const char who : {'a', 'b', 'c', 'd'}) {
    const auto before = lock.waiting();
    callers.emplace_back([&lock, &turns, who] {
      const std::lock_guard hold(lock);
      turns.record(who);
    });
    ASSERT_TRUE(wait_for([&] { return lock.waiting() == before + 1; }));
  }
  lock.unlock();
  callers.clear();  // joins
  EXPECT_EQ(turns.order(), (std::vector<char>{'a', 'b', 'c', 'd'}));
}

TEST(StoreLockTest, AReadTakesAStoreThatNobodyWaitsForAtOnce) {
  FakeClock clock;
  StoreLock lock(clock.as_now());
  struct Case {
    const char* what;
    bool held_by_another;
  };
  for (const Case& c : {Case{"free store", false}, Case{"released with nobody waiting", true}}) {
    SCOPED_TRACE(c.what);
    if (c.held_by_another) lock.lock();
    std::atomic<bool> got_it{false};
    std::jthread reader([&] {
      GivingWayLock giving_way(lock, at(10s));  // far from due
      const std::lock_guard hold(giving_way);
      got_it = true;
    });
    if (c.held_by_another) {
      ASSERT_TRUE(wait_for([&] { return lock.giving_way() == 1; }));
      lock.unlock();
    }
    EXPECT_TRUE(wait_for([&] { return got_it.load(); }));
  }
}

TEST(StoreLockTest, OfTwoDueReadsTheEarlierDeadlineGoesFirst) {
  FakeClock clock;
  StoreLock lock(clock.as_now());
  Turns turns;
  lock.lock();
  const auto read = [&](char who, std::chrono::milliseconds until) {
    GivingWayLock giving_way(lock, at(until));
    const std::lock_guard hold(giving_way);
    turns.record(who);
  };
  std::jthread late([&] { read('l', 900ms); });
  ASSERT_TRUE(wait_for([&] { return lock.giving_way() == 1; }));
  std::jthread early([&] { read('e', 100ms); });
  ASSERT_TRUE(wait_for([&] { return lock.giving_way() == 2; }));
  std::jthread upload([&] {
    const std::lock_guard hold(lock);
    turns.record('u');
  });
  ASSERT_TRUE(wait_for([&] { return lock.waiting() == 1; }));
  clock.set(1s);
  lock.unlock();
  upload.join();
  early.join();
  late.join();
  // Both are due, so both go before the upload, the earlier deadline first.
  EXPECT_EQ(turns.order(), (std::vector<char>{'e', 'l', 'u'}));
}

}  // namespace
}  // namespace tavrin::queue::db
