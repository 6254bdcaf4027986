/*
 * Checks the shared application state through what it returns and the events it raises. The
 * fixture gives the state a clock that tests move by hand and a sink that records each event, so
 * time limits and announcements are checked without waiting. Tests change the state, then compare
 * the recorded names and payloads or a snapshot; several clear the sink first so that the indexes
 * count from the step under test. The last test adds from many threads at once.
 */
#include "state/app_state.h"

#include <thread>

#include <gtest/gtest.h>

#include "support/fake_host_facts.h"
#include "support/recording_sink.h"

namespace tavrin::state {
namespace {

using namespace std::chrono_literals;
using testing::RecordingSink;

class AppStateTest : public ::testing::Test {
 protected:
  // The clock lambda reads now_ on each call, so moving now_ moves the state's time. now_ is
  // declared before state_ and is therefore initialised before the state can ask for it.
  AppStateTest()
      : state_(AppSettings::defaults("TEST-BOOTH"), [this] { return now_; }), sink_(std::make_shared<RecordingSink>()) {
    state_.set_event_sink(sink_);
  }

  static model::ConfiguredPrinter printer(std::string id, bool enabled, bool online) {
    model::ConfiguredPrinter p;
    p.id = std::move(id);
    p.alias = p.id;
    p.enabled = enabled;
    p.is_online = online;
    return p;
  }

  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point{} + 1000h;
  testing::FakeHostFacts host_;
  AppState state_;
  std::shared_ptr<RecordingSink> sink_;
};

// Events are not queued for a later sink: the two raised early never show up, and the first one
// recorded carries 2.
TEST_F(AppStateTest, EventsRaisedBeforeTheSinkIsSetAreLost) {
  AppState fresh(AppSettings::defaults("TEST-BOOTH"));
  fresh.emit_count(events::TotalPrintsUpdated, 1);
  fresh.log_activity("before", "info");
  auto sink = std::make_shared<RecordingSink>();
  fresh.set_event_sink(sink);
  EXPECT_TRUE(sink->events().empty());
  fresh.emit_count(events::TotalPrintsUpdated, 2);
  ASSERT_EQ(sink->names(), std::vector<std::string>{"total-prints-updated"});
  EXPECT_EQ(sink->events()[0].payload, 2);
}

TEST_F(AppStateTest, ActivityLogKeepsTheNewestTwoHundredOldestFirst) {
  // One entry more than the log holds, so "entry 0" is pushed out and "entry 1" becomes the
  // oldest. Each entry is still announced, which makes 201 events for 200 kept entries.
  for (int i = 0; i < 201; ++i) state_.log_activity("entry " + std::to_string(i), "info");
  const auto log = state_.activity_log_snapshot();
  ASSERT_EQ(log.size(), 200u);
  EXPECT_EQ(log.front().message, "entry 1");
  EXPECT_EQ(log.back().message, "entry 200");
  EXPECT_EQ(log.back().id.size(), 36u);
  EXPECT_EQ(sink_->events().size(), 201u);
  EXPECT_EQ(sink_->events().back().payload["message"], "entry 200");
}

TEST_F(AppStateTest, ClientIsAnnouncedOncePerSixtySecondsOfSilence) {
  state_.register_client("10.0.0.7");
  EXPECT_EQ(sink_->names(), (std::vector<std::string>{"activity-log", "connected-clients-changed"}));
  EXPECT_EQ(sink_->events()[0].payload["message"], "Tablet station connected: 10.0.0.7");
  EXPECT_EQ(sink_->events()[1].payload, 1);

  sink_->clear();
  // At 59 s the client still counts as present, so the second sighting raises nothing.
  now_ += 59s;
  state_.register_client("10.0.0.7");
  EXPECT_TRUE(sink_->events().empty());

  now_ += 60s;  // 60 s after the last sighting: new again
  state_.register_client("10.0.0.7");
  EXPECT_EQ(sink_->names().size(), 2u);
  EXPECT_EQ(state_.connected_clients_count(), 1u);
  // The limit is exact: at 60 s the client is no longer counted, with no call needed to remove it.
  now_ += 60s;
  EXPECT_EQ(state_.connected_clients_count(), 0u);
}

TEST_F(AppStateTest, ClientMessageLanguageComparesExactly) {
  // Only the exact text "id" selects Indonesian; the setting is not trimmed or case-folded at this
  // point.
  struct Case {
    std::string language;
    std::string message;
  };
  const Case cases[] = {
      {"id", "Stasiun tablet terhubung: 10.0.0.1"},
      {"ID", "Tablet station connected: 10.0.0.1"},
      {"id ", "Tablet station connected: 10.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    state_.settings.write([&](AppSettings& s) { s.language = c.language; });
    // More than the 60 s window, so the same address is announced again for each row. Clearing the
    // sink makes events()[0] this row's message.
    now_ += 61s;
    sink_->clear();
    state_.register_client("10.0.0.1");
    ASSERT_FALSE(sink_->events().empty());
    EXPECT_EQ(sink_->events()[0].payload["message"], c.message);
  }
}

// A listener can be stored and yet have finished; the two constructor values let a test show both
// cases.
struct FakeListener : ListenerHandle {
  std::uint16_t listening_port;
  bool finished;
  FakeListener(std::uint16_t p, bool f) : listening_port(p), finished(f) {}
  std::uint16_t port() const override { return listening_port; }
  bool is_finished() const override { return finished; }
};

struct FakeAnnouncer : MdnsRegistration {
  bool is_running() const override { return true; }
};

// Takes the status twice, first with everything stored but nothing active, then with the server
// running and a live listener.
TEST_F(AppStateTest, StatusRecordReportsOnlyWhatIsRunning) {
  state_.printers.set({printer("a", true, true), printer("b", true, false), printer("c", false, true)});
  state_.mdns.set(std::make_shared<FakeAnnouncer>());
  // Finished, so the first status must give no HTTPS port although a listener is stored. The
  // announcer does run, but mdns_active stays false until the server runs too.
  state_.servers.set_https(std::make_shared<FakeListener>(47822, true));

  auto stopped = state_.build_server_status(host_);
  EXPECT_FALSE(stopped.is_running);
  EXPECT_FALSE(stopped.mdns_active);
  EXPECT_FALSE(stopped.uptime_seconds);
  EXPECT_FALSE(stopped.https_port);
  EXPECT_FALSE(stopped.https_active);
  EXPECT_FALSE(stopped.last_printed_thumbnail);
  // Only "a" counts: "b" is offline and "c" is disabled.
  EXPECT_EQ(stopped.active_printers, 1u);
  EXPECT_EQ(stopped.queue_length, 0u);  // the jobs it counts: the queue's transition tests
  EXPECT_EQ(stopped.port, 47821);
  EXPECT_EQ(stopped.version, "0.1.0");
  EXPECT_EQ(stopped.ip, "192.0.2.10");
  EXPECT_EQ(stopped.computer_name, "TEST-BOOTH");

  state_.server_running = true;
  state_.servers.set_https(std::make_shared<FakeListener>(47822, false));
  state_.set_last_print("data:image/jpeg;base64,AA==");
  // 1.5 s gives an uptime of 1, as whole seconds are cut and not rounded.
  now_ += 1500ms;
  auto running = state_.build_server_status(host_);
  EXPECT_TRUE(running.mdns_active);
  EXPECT_EQ(running.uptime_seconds, 1u);
  EXPECT_EQ(running.https_port, 47822);
  EXPECT_TRUE(running.https_active);
  EXPECT_EQ(running.last_printed_thumbnail, "data:image/jpeg;base64,AA==");
}

TEST_F(AppStateTest, PrinterCountersStayInRangeAndAlwaysAnnounce) {
  auto p = printer("p1", true, true);
  // The largest 32-bit value, so adding one must stay there and not wrap to 0. Taking one from the
  // 0 of p2 must likewise stay at 0.
  p.active_jobs = 4294967295u;
  state_.printers.set({p, printer("p2", true, true)});
  state_.adjust_active_jobs("p1", +1);
  state_.adjust_active_jobs("p2", -1);
  state_.add_printed_count("p2", 3);
  state_.add_printed_count("p2", 2);
  // An unknown id changes no printer but is announced all the same: five calls, five events.
  state_.adjust_active_jobs("nobody", 1);
  const auto pool = state_.printers.copy();
  EXPECT_EQ(pool[0].active_jobs, 4294967295u);
  EXPECT_EQ(pool[1].active_jobs, 0u);
  EXPECT_EQ(pool[1].total_printed_count, 5u);
  // The count stays absent until something is added, and the first addition starts from 0: 3 and
  // then 2 give 5.
  EXPECT_FALSE(pool[0].total_printed_count);
  ASSERT_EQ(sink_->events().size(), 5u);
  EXPECT_EQ(sink_->events().back().name, "printer-status-updated");
  // The payload lists the whole pool of two printers, not just the one that changed.
  EXPECT_EQ(sink_->events().back().payload.size(), 2u);
}

TEST_F(AppStateTest, ConcurrentTotalPrintAdditionsAreNeverLost) {
  std::vector<std::thread> threads;
  threads.reserve(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([this] {
      // 8 threads with 1000 additions of 3 give 24000; a read and write that were not one step
      // would lose some.
      for (int i = 0; i < 1000; ++i) state_.add_total_prints(3);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(state_.total_prints(), 24000u);
  // Events from different threads may be recorded out of order, so the final total is looked for
  // as the largest payload and not as the last one.
  std::uint64_t largest = 0;
  for (const auto& event : sink_->events()) largest = std::max(largest, event.payload.get<std::uint64_t>());
  EXPECT_EQ(largest, 24000u);
}

}  // namespace
}  // namespace tavrin::state
