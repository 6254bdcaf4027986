// The counters and texts the window reads.

#include "commands/command_fixture.h"

namespace tavrin::commands::testing {
namespace {

class StatusCommandsTest : public CommandTest {};

// All four commands run twice on one state, before and after it changes, so an answer kept from
// the first round would fail the second. get_computer_name expects the same text both times
// because nothing here touches the name.
TEST_F(StatusCommandsTest, EachAnswersWhatTheStateHoldsNow) {
  struct Case {
    std::string_view command;
    Json before;
    Json after;
  };
  const std::vector<Case> cases{
      {"get_total_prints", Json(0), Json(3)},
      {"get_connected_clients_count", Json(0), Json(2)},
      {"get_last_printed_photo", Json(), Json("data:image/jpeg;base64,AAAA")},
      {"get_computer_name", Json("TEST-BOOTH"), Json("TEST-BOOTH")},
  };
  for (const auto& c : cases) EXPECT_EQ(*call(c.command), c.before) << c.command;
  state().add_total_prints(3);
  state().register_client("192.168.1.20");
  state().register_client("192.168.1.21");
  state().set_last_print("data:image/jpeg;base64,AAAA");
  for (const auto& c : cases) EXPECT_EQ(*call(c.command), c.after) << c.command;
}

// The limit is exact: a station silent for 59 seconds still counts, and at 60 it does not.
TEST_F(StatusCommandsTest, StationsSilentForAMinuteAreNoLongerCountedAndNothingIsRaised) {
  state().register_client("192.168.1.20");
  advanced_ = std::chrono::seconds(59);
  EXPECT_EQ(*call("get_connected_clients_count"), 1);
  // Dropping the earlier events leaves the last check to see only what the count at 60 seconds
  // raises.
  sink_->clear();
  advanced_ = std::chrono::seconds(60);
  EXPECT_EQ(*call("get_connected_clients_count"), 0);
  EXPECT_TRUE(sink_->events().empty());
}

// Two entries are enough to show the order: index 0 must be the one logged first.
TEST_F(StatusCommandsTest, ActivityLogsAreTheEntriesOldestFirst) {
  state().log_activity("first", "info");
  state().log_activity("second", "warn");
  const auto answer = call("get_activity_logs");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->size(), 2u);
  EXPECT_EQ((*answer)[0]["message"], "first");
  EXPECT_EQ((*answer)[1]["message"], "second");
  EXPECT_EQ((*answer)[1]["level"], "warn");
}

}  // namespace
}  // namespace tavrin::commands::testing
