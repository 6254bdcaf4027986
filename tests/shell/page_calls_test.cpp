/*
 * Sends calls to the router as the page would and compares the exact envelope text that goes back.
 * A call passes the gate first; names of shell services then act on the window or are answered by
 * the router, and other names go to the dispatcher. The recorded window calls and dispatched names
 * show which way each call went.
 */
#include "shell/page_calls.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/fake_shell.h"

namespace tavrin::shell {
namespace {

class PageCallsTest : public ::testing::Test {
 protected:
  // Returns what the reply callback stored, so it relies on the router answering before `handle`
  // returns; a call left unanswered would give an empty string and fail the comparison.
  std::string call(const std::string& command, const std::string& args = "{}") {
    std::string envelope;
    router_.handle({"main", "tavrin://localhost/index.html", command, args},
                   [&](const base::Result<model::Json>& answer) { envelope = reply_envelope(answer); });
    return envelope;
  }

  // Declared before the router, which is given both: members are built in this order and destroyed
  // in reverse, so the router never outlives them.
  testing::FakeDispatcher dispatcher_;
  testing::RecordingWindowOps window_;
  PageCallRouter router_{testing::refusing_gate({"plugin:window|set_title", "refused"}), dispatcher_, window_};
};

TEST_F(PageCallsTest, CallsAnswerOneEnvelopeEach) {
  struct Case {
    std::string command;
    std::string args;
    std::string envelope;
    std::vector<std::string> window_calls;
  };
  // `plugin:window|set_title` is refused by the gate with no window call, though its plugin is
  // served. Both maximise names end in the same `toggle_maximize`, and an unserved plugin name
  // gets the same "not found" text as an unknown command.
  const std::vector<Case> cases{
      {"echo", R"({"port":8080})", R"({"ok":true,"value":{"name":"echo","args":{"port":8080}}})", {}},
      {"nothing", "{}", R"({"ok":true,"value":null})", {}},
      {"fail", R"({"text":"bad \"quote\" </script>"})", R"({"ok":false,"error":"bad \"quote\" </script>"})", {}},
      {"nope", "{}", R"({"ok":false,"error":"Command nope not found"})", {}},
      {"refused", "{}", R"({"ok":false,"error":"Command refused not allowed by ACL"})", {}},
      {"plugin:window|set_title",
       "{}",
       R"({"ok":false,"error":"Command plugin:window|set_title not allowed by ACL"})",
       {}},
      {"plugin:app|version", "{}", R"({"ok":true,"value":"0.1.0"})", {}},
      {"plugin:window|minimize", "{}", R"({"ok":true,"value":null})", {"minimize"}},
      {"plugin:window|toggle_maximize", "{}", R"({"ok":true,"value":null})", {"toggle_maximize"}},
      {"plugin:window|internal_toggle_maximize", "{}", R"({"ok":true,"value":null})", {"toggle_maximize"}},
      {"plugin:window|start_dragging", "{}", R"({"ok":true,"value":null})", {"start_dragging"}},
      {"plugin:window|close", "{}", R"({"ok":true,"value":null})", {"close"}},
      {"plugin:path|join", "{}", R"({"ok":false,"error":"Command plugin:path|join not found"})", {}},
  };
  for (const auto& c : cases) {
    // Cleared so that each case sees its own window calls only. The dispatcher's names are left to
    // add up over the whole table for the check after the loop, where `nope` appears because the
    // dispatcher is what finds it missing.
    window_.calls.clear();
    EXPECT_EQ(call(c.command, c.args), c.envelope) << c.command;
    EXPECT_EQ(window_.calls, c.window_calls) << c.command;
  }
  // Shell services and refused names never reach the program's commands.
  EXPECT_EQ(dispatcher_.names, (std::vector<std::string>{"echo", "nothing", "fail", "nope"}));
}

TEST_F(PageCallsTest, TheCloseIsAnsweredBeforeTheWindowGoes) {
  std::vector<std::string> order;
  // The reply notes how many window calls had been made when it ran: "reply 0" means the close was
  // still to come, and the other order would give "reply 1".
  router_.handle(
      {"main", "tavrin://localhost/index.html", "plugin:window|close", "{}"},
      [&](const base::Result<model::Json>&) { order.push_back("reply " + std::to_string(window_.calls.size())); });
  EXPECT_EQ(order, (std::vector<std::string>{"reply 0"}));
  EXPECT_EQ(window_.calls, (std::vector<std::string>{"close"}));
}

TEST(ReplyEnvelope, InvalidTextIsReplacedNotThrown) {
  // The byte 0xff is not UTF-8 and becomes U+FFFD, three bytes. U+2028 is valid, so it stays as it
  // is: an envelope, unlike a delivery script, may hold text beyond ASCII.
  EXPECT_EQ(reply_envelope(base::Err{std::string("a\xff")}), "{\"ok\":false,\"error\":\"a\xef\xbf\xbd\"}");
  EXPECT_EQ(reply_envelope(model::Json("\xe2\x80\xa8")), "{\"ok\":true,\"value\":\"\xe2\x80\xa8\"}");
}

}  // namespace
}  // namespace tavrin::shell
