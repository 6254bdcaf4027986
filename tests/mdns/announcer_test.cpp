/*
 * Drives the announcer against a scripted fake daemon and checks three things it leaves behind:
 * the ordered list of daemon calls, the log lines, and the number of daemons still alive. A start
 * goes through start, name limit, check and register; a stop goes through unregister, shutdown and
 * release, and the tests compare these sequences literally. Scripts make a chosen step fail or a
 * reply never come, so error texts, waiting limits and locking can be seen from outside. The table
 * tests build a fake and an announcer for each case, while the others share those of the fixture.
 */
#include "mdns/announcer.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "state/service_slots.h"
#include "support/env_guard.h"
#include "support/fake_mdns_daemon.h"
#include "support/log_capture.h"
#include "support/wait_for.h"

namespace tavrin::mdns {
namespace {

using namespace std::chrono_literals;
using testing::FakeMdnsDaemons;
using Reply = FakeMdnsDaemons::Reply;
using Script = FakeMdnsDaemons::Script;
using Lines = std::vector<std::string>;

// The instance name as it looks after clean-up, joined to the service type; tests that start with
// "Booth.PC" expect this hyphenated form in the daemon calls.
constexpr const char* BoothFullName = "Booth-PC._tavrinprint-assistant._tcp.local.";

// Members are destroyed in reverse order, so the announcer, whose destructor stops a running
// service, goes first while the fake daemons and the log capture still exist. Keep announcer_
// declared last.
class MdnsAnnouncerTest : public ::testing::Test {
 protected:
  MdnsAnnouncerTest() {
    // Fixes the host name the record will carry, so the expected "photobooth-pc.local." does not
    // depend on the machine running the tests.
    env_.set("COMPUTERNAME", "PHOTOBOOTH-PC");
    announcer_ = std::make_unique<MdnsAnnouncer>(daemons_.starter());
  }

  // Returns the calls made after the first `from` ones, letting a test ignore those of its own
  // start. Both iterators come from one snapshot, and the clamp gives an empty list instead of
  // running past the end when `from` is too large.
  Lines calls_since(std::size_t from) const {
    const auto all = daemons_.calls();
    return Lines(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
  }

  testing::EnvGuard env_;
  FakeMdnsDaemons daemons_;
  testing::LogCapture log_{"app_lib::mdns"};
  std::unique_ptr<MdnsAnnouncer> announcer_;
};

TEST_F(MdnsAnnouncerTest, StartRegistersTheBridgeRecordWithTheRaisedNameLimit) {
  state::MdnsSlot slot;
  // The deleter does nothing because the fixture's unique_ptr owns the announcer; the slot only
  // borrows it and goes away at the end of the test body, before the fixture does.
  slot.set(std::shared_ptr<state::MdnsRegistration>(announcer_.get(), [](auto*) {}));

  // The dot and the trailing blank exercise the name clean-up: "Booth.PC " must reach both the
  // record and its TXT name as "Booth-PC".
  ASSERT_TRUE(announcer_->start("Booth.PC ", 47821));

  // The limit has to be raised before the record is checked and registered, so the order matters
  // here as much as the calls themselves.
  EXPECT_EQ(daemons_.calls(), (Lines{"start", "set_service_name_len_max 30", std::string("check ") + BoothFullName,
                                     std::string("register ") + BoothFullName}));
  const auto records = daemons_.registered();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].service_type, "_tavrinprint-assistant._tcp.local.");
  EXPECT_EQ(records[0].instance_name, "Booth-PC");
  EXPECT_EQ(records[0].host_name, "photobooth-pc.local.");
  EXPECT_EQ(records[0].port, 47821);
  EXPECT_EQ(records[0].txt.at("name"), "Booth-PC");
  EXPECT_EQ(records[0].txt.size(), 7u);
  EXPECT_EQ(log_.lines(), Lines{std::string("info Registered primary mDNS service: ") + BoothFullName});
  EXPECT_TRUE(announcer_->is_running());
  // Asked through the slot, the answer must follow the announcer's own state.
  EXPECT_TRUE(slot.is_running());
}

// The refusal must come before any daemon call: neither the new name nor the new port may disturb
// the first registration, which the final stop still withdraws under its old name.
TEST_F(MdnsAnnouncerTest, SecondStartIsRefusedAndLeavesTheRegistrationAlone) {
  ASSERT_TRUE(announcer_->start("Booth.PC", 47821));
  const auto before = daemons_.calls().size();

  const auto again = announcer_->start("Other", 47822);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "mDNS announcer is already running");
  EXPECT_TRUE(calls_since(before).empty());
  EXPECT_TRUE(announcer_->is_running());
  EXPECT_EQ(daemons_.live(), 1);

  announcer_->stop();
  EXPECT_EQ(calls_since(before), (Lines{std::string("unregister ") + BoothFullName, "shutdown", "release"}));
}

TEST_F(MdnsAnnouncerTest, AFailedStepLeavesTheAnnouncerStoppedAndALaterStartWorks) {
  struct Case {
    const char* what;
    Script script;
    std::string error;
    Lines calls;
  };
  const std::string check = std::string("check ") + BoothFullName;
  const std::string register_call = std::string("register ") + BoothFullName;
  // Each case fails one step later than the one before, so its call list grows by one step. A
  // daemon that came up is released without a shutdown call; in the first case none came up, so
  // there is nothing to release.
  const Case cases[] = {
      {"daemon does not start",
       Script::failing(&Script::start_error, "Daemon not running"),
       "Failed to create mDNS daemon: Daemon not running",
       {"start"}},
      {"name limit refused",
       Script::failing(&Script::limit_error, "out of range"),
       "Failed to set service name max length: out of range",
       {"start", "set_service_name_len_max 30", "release"}},
      {"record refused",
       Script::failing(&Script::check_error, "Invalid TXT key"),
       "Failed to create primary mDNS service record: Invalid TXT key",
       {"start", "set_service_name_len_max 30", check, "release"}},
      {"registration refused",
       Script::failing(&Script::register_error, "Local name collision"),
       "Failed to register primary mDNS service: Local name collision",
       {"start", "set_service_name_len_max 30", check, register_call, "release"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fake for each case makes its call list start empty and its live count start at zero.
    FakeMdnsDaemons daemons;
    daemons.set_script(c.script);
    MdnsAnnouncer announcer(daemons.starter());
    testing::LogCapture log("app_lib::mdns");

    const auto started = announcer.start("Booth.PC", 47821);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.error);
    EXPECT_EQ(daemons.calls(), c.calls);
    EXPECT_FALSE(announcer.is_running());
    EXPECT_EQ(daemons.live(), 0);
    EXPECT_TRUE(log.lines().empty()) << "the caller logs a failed start";

    // An empty script lets all steps succeed. Using the same announcer again shows that the
    // failure left no half-started state that would make it answer "already running".
    daemons.set_script({});
    EXPECT_TRUE(announcer.start("Booth.PC", 47821));
    EXPECT_TRUE(announcer.is_running());
  }
}

TEST_F(MdnsAnnouncerTest, StopWithdrawsTheServiceThenShutsTheDaemonDown) {
  // Stopping before any start must be harmless, so callers need not ask is_running first.
  announcer_->stop();
  EXPECT_TRUE(log_.lines().empty()) << "stopping a stopped announcer says nothing";

  ASSERT_TRUE(announcer_->start("Booth.PC", 47821));
  const auto before = daemons_.calls().size();
  announcer_->stop();

  EXPECT_EQ(calls_since(before), (Lines{std::string("unregister ") + BoothFullName, "shutdown", "release"}));
  EXPECT_EQ(log_.lines(),
            (Lines{std::string("info Registered primary mDNS service: ") + BoothFullName,
                   "info Stopping mDNS announcer and unregistering services...", "info mDNS announcer stopped"}));
  EXPECT_FALSE(announcer_->is_running());

  const auto after_first = daemons_.calls().size();
  announcer_->stop();
  EXPECT_EQ(daemons_.calls().size(), after_first);
  // One line from the start and two from the first stop; the second stop adds neither a line nor a
  // call.
  EXPECT_EQ(log_.lines().size(), 3u);
}

// A refusal counts as an answer and ends the wait at once; only silence uses up a limit. The two
// waits follow each other, so with no answer at all they add up: 150 + 300 = 450 ms. Even then the
// announcer must end up stopped and the daemon released.
TEST_F(MdnsAnnouncerTest, StopWaitsForEachReplyOnlyUpToItsLimit) {
  struct Case {
    const char* what;
    Reply unregister;
    Reply shutdown;
    std::chrono::milliseconds at_least;
  };
  // The waits are 150 ms for the withdrawal and 300 ms for the shutdown; the upper bound leaves room
  // for a loaded machine and the sanitizers.
  const Case cases[] = {
      {"both answered", Reply::Answer, Reply::Answer, 0ms},
      {"both refused", Reply::Refuse, Reply::Refuse, 0ms},
      {"withdrawal never answered", Reply::Never, Reply::Answer, 150ms},
      {"shutdown never answered", Reply::Answer, Reply::Never, 300ms},
      {"nothing ever answered", Reply::Never, Reply::Never, 450ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeMdnsDaemons daemons;
    daemons.set_script(Script::replying(c.unregister, c.shutdown));
    MdnsAnnouncer announcer(daemons.starter());
    ASSERT_TRUE(announcer.start("Booth.PC", 47821));
    // Capturing begins after the start, so the lines seen here come from the stop.
    testing::LogCapture log("app_lib::mdns");

    // The steady clock keeps a change of the system time from distorting the measured wait.
    const auto began = std::chrono::steady_clock::now();
    announcer.stop();
    const auto took = std::chrono::steady_clock::now() - began;

    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.at_least + 1500ms);
    EXPECT_FALSE(announcer.is_running());
    EXPECT_EQ(daemons.live(), 0);
    EXPECT_EQ(log.lines().back(), "info mDNS announcer stopped");
  }
}

TEST_F(MdnsAnnouncerTest, IsRunningDuringAStopWaitsForTheStopToEnd) {
  // Two unanswered requests keep the stop busy for about 450 ms, which leaves the main thread time
  // to ask while it is still under way.
  daemons_.set_script(Script::replying(Reply::Never, Reply::Never));
  ASSERT_TRUE(announcer_->start("Booth.PC", 47821));

  std::thread stopping([&] { announcer_->stop(); });
  // Once the withdrawal has been requested, the other thread is known to be inside stop. Without
  // this wait, is_running could win the race and truthfully answer true.
  ASSERT_TRUE(testing::wait_for([&] { return daemons_.was_called(std::string("unregister ") + BoothFullName); }));
  const bool running = announcer_->is_running();
  // The log must be read before the join; afterwards the last line would be there even if
  // is_running had not waited.
  const auto lines = log_.lines();
  stopping.join();

  EXPECT_FALSE(running);
  // is_running answered only after stop had written its last line under the mutex.
  EXPECT_EQ(lines.back(), "info mDNS announcer stopped");
}

// The destructor must go through the same sequence as an explicit stop, so that dropping the
// announcer does not leave the service announced.
TEST_F(MdnsAnnouncerTest, DestroyingARunningAnnouncerStopsIt) {
  ASSERT_TRUE(announcer_->start("Booth.PC", 47821));
  const auto before = daemons_.calls().size();

  announcer_.reset();

  EXPECT_EQ(calls_since(before), (Lines{std::string("unregister ") + BoothFullName, "shutdown", "release"}));
  EXPECT_EQ(log_.lines().back(), "info mDNS announcer stopped");
  EXPECT_EQ(daemons_.live(), 0);
}

// Hammers one announcer from four threads and samples the live count after each step. Results of
// start are discarded because a refusal is normal when another thread got there first.
TEST_F(MdnsAnnouncerTest, StartsStopsAndQueriesFromSeveralThreadsKeepOneDaemonAtMost) {
  std::atomic<bool> more_than_one{false};
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Threads 0 and 2 start on even rounds while 1 and 3 stop, and on odd rounds they swap, so
        // starts and stops keep competing.
        if ((i + t) % 2 == 0) {
          static_cast<void>(announcer_->start("Booth.PC", 47821));
        } else {
          announcer_->stop();
        }
        static_cast<void>(announcer_->is_running());
        if (daemons_.live() > 1) more_than_one = true;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // In the last round, i = 49, threads 1 and 3 call start, so the announcer may still be running
  // after the joins. This stop makes the zero below certain.
  announcer_->stop();

  EXPECT_FALSE(more_than_one);
  EXPECT_EQ(daemons_.live(), 0);
}

}  // namespace
}  // namespace tavrin::mdns
