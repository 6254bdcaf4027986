/*
 * Checks how call_on_gui carries a question from a blocked caller to the GUI thread and brings the
 * answer back. The caller hands over a task, the task gets a reply function, and the first call of
 * that function ends the wait. The reply may be passed on to a later task. If no answer can come,
 * the caller gets an error instead of waiting forever.
 */
#include "platform/gui_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "support/fake_gui_dispatcher.h"

namespace tavrin::platform {
namespace {

TEST(CallOnGui, RunsOnTheGuiThreadAndReturnsItsAnswer) {
  testing::FakeGuiDispatcher gui;
  std::atomic<bool> ran_on_gui{false};
  const auto answer = call_on_gui<int>(gui, [&](const GuiReply<int>& reply) {
    ran_on_gui = gui.is_gui_thread();
    reply(7);
    reply(8);  // only the first answer counts
  });
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, 7);
  EXPECT_TRUE(ran_on_gui);
}

TEST(CallOnGui, WaitsForAnAnswerGivenByALaterTaskOnTheGuiThread) {
  testing::FakeGuiDispatcher gui;
  // The first task only hands the reply on, as a dialog does to its response handler; a later
  // task on the GUI thread answers.
  const auto answer = call_on_gui<std::string>(
      gui, [&](const GuiReply<std::string>& reply) { gui.post([reply] { reply("answered later"); }); });
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, "answered later");
}

// The inner call would block the very thread that has to run its task. The promise brings its
// result out, and the bounded wait turns a deadlock into a failed test.
TEST(CallOnGui, IsRefusedOnTheGuiThreadItself) {
  testing::FakeGuiDispatcher gui;
  std::promise<Result<int>> inner;
  gui.post([&] { inner.set_value(call_on_gui<int>(gui, [](const GuiReply<int>& reply) { reply(1); })); });
  auto future = inner.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const auto answer = future.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), GuiThreadRefusedText);
}

TEST(CallOnGui, AnAnswerThatCanNeverComeEndsTheWait) {
  testing::FakeGuiDispatcher gui;
  const auto dropped = call_on_gui<int>(gui, [](const GuiReply<int>& /*reply*/) {});
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error(), GuiGoneText);

  // Here the task is never accepted, unlike above, where it ran but let its reply go unused.
  gui.refuse_posts = true;
  const auto refused = call_on_gui<int>(gui, [](const GuiReply<int>& reply) { reply(1); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), GuiGoneText);
}

}  // namespace
}  // namespace tavrin::platform
