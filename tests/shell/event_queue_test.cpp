/*
 * Runs the event queue between several raising threads and one draining thread, and checks the
 * text that carries an event to the page. An event goes from the sink's `emit` into the shared
 * queue, whose callback wakes the fake loop, and the test's thread then takes all that is queued
 * in one go. The script and invalid-text tests need no loop and look only at the bytes that come
 * out.
 */
#include "shell/event_queue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::shell {
namespace {

// The UI thread's side, played by the test's thread: every wake-up is one drain.
class FakeUiLoop {
 public:
  // Runs on whichever raising thread triggered the wake-up, so the count changes under the mutex:
  // a waiter cannot check it, miss the change and then sleep through the notification.
  void wake() {
    const std::lock_guard lock(mutex_);
    ++wakes_;
    changed_.notify_all();
  }
  // Waits for a wake-up; false at the deadline.
  bool wait_wake(int seen) {
    std::unique_lock lock(mutex_);
    // Waits for the count to pass `seen`, not for a notification, so a wake-up that came before
    // the wait still counts: with `seen` 0 and one wake-up already made it returns at once.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return wakes_ > seen; });
  }
  int wakes() {
    const std::lock_guard lock(mutex_);
    return wakes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int wakes_ = 0;
};

TEST(EventQueue, EventsFromManyThreadsArriveInOrderWithOneWakeUpPerDrain) {
  FakeUiLoop ui;
  auto queue = std::make_shared<EventQueue>([&] { ui.wake(); });
  QueueEventSink sink(queue);
  constexpr int Threads = 4;
  constexpr int PerThread = 250;
  std::vector<std::thread> raisers;
  raisers.reserve(Threads);
  for (int t = 0; t < Threads; ++t) {
    raisers.emplace_back([&sink, t] {
      for (int i = 0; i < PerThread; ++i) sink.emit("tick", {{"thread", t}, {"seq", i}});
    });
  }
  std::vector<QueuedEvent> received;
  int drains = 0;
  // The loop ends at 4 * 250 = 1000 events. Events raised between a wake-up and its `take_all` go
  // with that drain, so the number of drains varies from run to run.
  while (received.size() < std::size_t{Threads} * PerThread) {
    ASSERT_TRUE(ui.wait_wake(drains)) << "no wake-up after " << received.size() << " events";
    ++drains;
    for (auto& event : queue->take_all()) received.push_back(std::move(event));
  }
  // Joined before the last checks: no `emit` is still running, so the empty queue and the wake-up
  // count are final.
  for (auto& raiser : raisers) raiser.join();
  EXPECT_TRUE(queue->take_all().empty());
  EXPECT_EQ(ui.wakes(), drains);  // never a second wake-up while one is pending

  // Order is promised per thread only. `next[t]` is the number expected from thread t, so 2:0,
  // 0:0, 2:1 passes while 2:1 before 2:0 fails.
  std::vector<int> next(Threads, 0);
  for (const auto& event : received) {
    ASSERT_EQ(event.name, "tick");
    const auto payload = model::Json::parse(event.payload_json);
    const int thread = payload["thread"].get<int>();
    EXPECT_EQ(payload["seq"].get<int>(), next[static_cast<std::size_t>(thread)]++);
  }
}

TEST(EventQueue, DeliveryScriptsCarryTextOnlyAsAsciiLiterals) {
  struct Case {
    std::string name;
    std::string payload_json;
    std::string expected_payload;
  };
  // The cases are quotes and backslashes, text that would end the call or the script element, the
  // line separators U+2028 and U+2029, and bytes that are not UTF-8, where each bad byte becomes
  // one U+FFFD.
  const std::vector<Case> cases{
      {"activity-log", R"({"message":"quote \" and ' and \\"})", R"({"message":"quote \" and ' and \\"})"},
      {"x\");alert(1);(\"", "\"</script><script>alert(1)</script>\"", "\"</script><script>alert(1)</script>\""},
      {"sep\xe2\x80\xa8", "\"\xe2\x80\xa8\xe2\x80\xa9\"", "\"\xe2\x80\xa8\xe2\x80\xa9\""},
      {"bad", "\"\xff\xfe ok\"", "\"\xef\xbf\xbd\xef\xbf\xbd ok\""},
  };
  const std::string prefix = "window.__TAVRIN_EVENTS__&&window.__TAVRIN_EVENTS__.dispatch(";
  for (const auto& c : cases) {
    const std::string script = event_delivery_script(c.name, c.payload_json);
    for (const char ch : script)
      ASSERT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && static_cast<unsigned char>(ch) < 0x7f);
    ASSERT_TRUE(script.starts_with(prefix) && script.ends_with(");")) << script;
    // Cutting the prefix and the closing two characters leaves the two arguments, which in
    // brackets parse as a JSON array. The payload is itself a string there, holding JSON text.
    const std::string arguments = script.substr(prefix.size(), script.size() - prefix.size() - 2);
    const auto parsed = model::Json::parse("[" + arguments + "]");
    ASSERT_EQ(parsed.size(), 2U);
    EXPECT_EQ(parsed[1].get<std::string>(), c.expected_payload);
  }
}

TEST(EventQueue, SinkWritesInvalidTextAsReplacementCharacters) {
  // The wake-up does nothing because the test drains the queue itself.
  auto queue = std::make_shared<EventQueue>([] {});
  QueueEventSink sink(queue);
  sink.emit("activity-log", {{"message", "photo\xff.jpg"}});
  const auto events = queue->take_all();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].payload_json, "{\"message\":\"photo\xef\xbf\xbd.jpg\"}");
}

}  // namespace
}  // namespace tavrin::shell
