// The command table and the dispatcher's rules: exact names, argument decoding with its texts,
// null against a value, where each call is answered, and that every call is answered once.

#include "commands/command_table.h"

#include <stdexcept>

#include "commands/command_fixture.h"
#include "updater/fake_update.h"

namespace tavrin::commands::testing {
namespace {

// The table is compared by position, so order, names and way of running are all fixed here. A new
// command needs a row in this list at the same place as in the table.
TEST(CommandTableTest, HoldsTheTwentySevenNamesWithTheirWayOfRunning) {
  const std::vector<std::pair<std::string_view, CommandRun>> expected{
      {"get_queue", CommandRun::AtOnce},
      {"retry_job", CommandRun::AtOnce},
      {"cancel_job", CommandRun::AtOnce},
      {"clear_completed_jobs", CommandRun::AtOnce},
      {"clear_failed_jobs", CommandRun::AtOnce},
      {"get_settings", CommandRun::AtOnce},
      {"save_settings", CommandRun::AtOnce},
      {"get_server_status", CommandRun::AtOnce},
      {"toggle_server", CommandRun::AtOnce},
      {"get_total_prints", CommandRun::AtOnce},
      {"get_connected_clients_count", CommandRun::AtOnce},
      {"get_computer_name", CommandRun::AtOnce},
      {"get_activity_logs", CommandRun::AtOnce},
      {"get_last_printed_photo", CommandRun::AtOnce},
      {"list_printers", CommandRun::AtOnce},
      {"list_system_printers", CommandRun::AtOnce},
      {"save_printer_config", CommandRun::AtOnce},
      {"delete_printer_config", CommandRun::AtOnce},
      {"test_print", CommandRun::Task},
      {"add_printer_via_dialog", CommandRun::Task},
      {"configure_printer_via_dialog", CommandRun::Task},
      {"show_printer_properties", CommandRun::Task},
      {"open_printer_properties", CommandRun::Task},
      {"show_print_dialog", CommandRun::Task},
      {"check_update", CommandRun::Task},
      {"download_and_install_update", CommandRun::Task},
      {"restart_app", CommandRun::Task},
  };
  const auto table = command_table();
  ASSERT_EQ(table.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(table[i].name, expected[i].first);
    EXPECT_EQ(table[i].run, expected[i].second);
    EXPECT_NE(table[i].body, nullptr);
    // Compares addresses, not contents: the lookup must return the entry in the table itself, so
    // the table has to live in one fixed place and not be built anew for each call.
    EXPECT_EQ(find_command(expected[i].first), &table[i]);
  }
}

class DispatcherTest : public CommandTest {};

// Names are compared exactly, with no change of case and no trimming. The error repeats the name
// as it was sent, so "get_settings " keeps its trailing blank and an empty name leaves two blanks
// in a row in the text.
TEST_F(DispatcherTest, AnyOtherNameIsNotFoundWithTheNameAsSent) {
  for (const std::string_view name : {"Get_Settings", "get_settings ", "getSettings", "", "plugin:app|version"}) {
    SCOPED_TRACE(name);
    const auto answer = call(name);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Command " + std::string(name) + " not found");
  }
}

// The wrapper names the argument and the command, and the reason follows. The texts are compared
// in full, so a changed word in the decoding errors breaks this test.
TEST_F(DispatcherTest, ArgumentsDecodeExactlyOrAnswerTheWrappedReason) {
  struct Case {
    std::string_view command;
    std::string_view args;
    std::string error;
  };
  // An array or text that is not JSON counts as having no keys, so both give the missing-key
  // reason. Ranges are checked too: 70000 is above the u16 limit of 65535, and -1 does not fit a
  // u32. Where several fields are missing, the one reported is "port" or "system_name".
  const std::vector<Case> cases{
      {"retry_job", "{}", "invalid args `jobId` for command `retry_job`: command retry_job missing required key jobId"},
      {"retry_job", R"({"job_id":"a"})",
       "invalid args `jobId` for command `retry_job`: command retry_job missing required key jobId"},
      {"cancel_job", R"({"jobId":5})",
       "invalid args `jobId` for command `cancel_job`: invalid type: integer `5`, expected a string"},
      {"toggle_server", R"({"start":"true"})",
       "invalid args `start` for command `toggle_server`: invalid type: string \"true\", expected a boolean"},
      {"delete_printer_config", "[\"id\"]",
       "invalid args `id` for command `delete_printer_config`: command delete_printer_config missing required key id"},
      {"delete_printer_config", "not json",
       "invalid args `id` for command `delete_printer_config`: command delete_printer_config missing required key id"},
      {"save_settings", R"({"settings":{"autoStartServer":true}})",
       "invalid args `settings` for command `save_settings`: missing field `port`"},
      {"save_settings",
       R"({"settings":{"port":70000,"autoStartServer":true,"enableMdns":true,"mdnsServiceName":"B","defaultRoutingStrategy":"least_busy","autoCutMode":"none","defaultCopies":1,"pollIntervalSecs":3,"darkMode":true}})",
       "invalid args `settings` for command `save_settings`: invalid value: integer `70000`, expected u16"},
      {"save_settings",
       R"({"settings":{"port":1,"autoStartServer":true,"enableMdns":true,"mdnsServiceName":"B","defaultRoutingStrategy":"least_busy","autoCutMode":"none","defaultCopies":-1,"pollIntervalSecs":3,"darkMode":true}})",
       "invalid args `settings` for command `save_settings`: invalid value: integer `-1`, expected u32"},
      {"save_printer_config", R"({"printer":{"id":"p"}})",
       "invalid args `printer` for command `save_printer_config`: missing field `system_name`"},
      // Task commands decode on the runtime and answer from there.
      {"test_print", "{}",
       "invalid args `printerId` for command `test_print`: command test_print missing required key printerId"},
      {"show_printer_properties", R"({"printerName":null})",
       "invalid args `printerName` for command `show_printer_properties`: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::string(c.args));
    const auto answer = call(c.command, c.args);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
  }
  // Decoding comes before the command's body, so a refused call must leave no event behind.
  EXPECT_EQ(sink_->events().size(), 0u);
}

// Uses the dispatcher directly, because the helper call() sends JSON text. The promise takes the
// answer from the callback and get() waits for it, which keeps the captured local alive long
// enough. A second answer would make set_value throw.
TEST_F(DispatcherTest, ABytesPayloadIsRefusedForEveryKey) {
  std::promise<Result<Json>> answered;
  dispatcher_->dispatch_call("retry_job", BytesPayload{}, [&](Result<Json> r) { answered.set_value(std::move(r)); });
  const auto answer = answered.get_future().get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "invalid args `jobId` for command `retry_job`: command retry_job expected a value for key jobId but the "
            "IPC call used a bytes payload");
}

// A command with nothing to report succeeds with null, which differs from an empty list: no last
// photo is null, while an empty queue or printer list is an empty array. The unknown key in the
// first case must not cause an error.
TEST_F(DispatcherTest, NothingToAnswerIsNullAndExtraKeysAreIgnored) {
  struct Case {
    std::string_view command;
    std::string_view args;
    Json expected;
  };
  const std::vector<Case> cases{
      {"clear_failed_jobs", R"({"unused":1})", Json()},
      {"clear_completed_jobs", "{}", Json()},
      {"get_last_printed_photo", "{}", Json()},
      {"get_total_prints", "{}", Json(std::uint64_t{0})},
      {"get_computer_name", "{}", Json("TEST-BOOTH")},
      {"list_printers", "{}", Json::array()},
      {"get_queue", "{}", Json::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto answer = call(c.command, c.args);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, c.expected);
    // Equality of Json values compares numbers across kinds, so a signed or floating 0 would equal
    // the unsigned one expected for the total. The type check tells them apart.
    EXPECT_EQ(answer->type(), c.expected.type());
  }
}

// The thread id recorded with the answer shows where the callback ran. The print dialog serves as
// the task because it needs no setup: without dialogs it fails with a known text, and that text
// proves its body was reached.
TEST_F(DispatcherTest, AtOnceCommandsAnswerOnTheCallingThreadAndTasksOnTheRuntime) {
  const auto at_once = call_on("get_settings");
  EXPECT_EQ(at_once.thread, std::this_thread::get_id());
  const auto task = call_on("show_print_dialog");
  EXPECT_NE(task.thread, std::this_thread::get_id());
  ASSERT_FALSE(task.result);
  EXPECT_EQ(task.result.error(), "Command show_print_dialog is not available yet");
}

// The fixture here wires no dialogs. The arguments are complete on purpose, since a missing key
// would be reported first and hide the text checked below.
TEST_F(DispatcherTest, CommandsWithoutTheirDialogsSayTheyAreNotAvailable) {
  struct Case {
    std::string_view command;
    std::string_view args;
  };
  const std::vector<Case> cases{{"add_printer_via_dialog", "{}"},
                                {"configure_printer_via_dialog", R"({"printerId":"p"})"},
                                {"show_printer_properties", R"({"printerName":"p"})"},
                                {"open_printer_properties", R"({"printerName":"p"})"},
                                {"show_print_dialog", "{}"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto answer = call(c.command, c.args);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Command " + std::string(c.command) + " is not available yet");
  }
}

// A backend that throws when asked for the printer list, which is what list_system_printers does.
// The other calls return an ordinary error, so the exception can come from one place alone.
class ThrowingBackend final : public printer::PrinterBackend {
 public:
  Result<std::vector<model::SystemPrinter>> enumerate_printers() override {
    throw std::runtime_error("spooler went away");
  }
  Result<printer::PrinterStatusInfo> query_printer_status(std::string_view /*name*/) override {
    return Err{std::string("unused")};
  }
  Status print_raw(std::string_view /*printer*/, std::string_view /*doc*/,
                   std::span<const std::uint8_t> /*data*/) override {
    return Err{std::string("unused")};
  }
};

// Throws as soon as check_update asks for an updater, so the exception rises in a task on the
// runtime and not on the calling thread.
class ThrowingFacility final : public updater::UpdateFacility {
 public:
  Result<std::unique_ptr<updater::Updater>> updater() override { throw std::runtime_error("facility broke"); }
};

// Covers both ways of running: list_system_printers throws on the calling thread and check_update
// in a task. In either case the caller gets the exception's own text without a prefix, and the
// last call shows that the dispatcher keeps working.
TEST_F(DispatcherTest, AThrownExceptionBecomesThatCallsErrorOnly) {
  build(std::make_shared<ThrowingBackend>());
  updater::testing::FakeHttpClient http(Err{std::string("offline")});
  ThrowingFacility facility;
  // The services take plain pointers to these locals, so both objects have to live until the
  // check_update call below has been answered.
  services_->updates.http = &http;
  services_->updates.facility = &facility;

  const auto listed = call("list_system_printers");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "spooler went away");
  const auto checked = call("check_update");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "facility broke");
  EXPECT_TRUE(call("get_settings"));
}

// After the stop there is no runtime to run the task, yet the caller must not wait forever. The
// text shows that the body did not run, as it would have answered "is not available yet" instead.
TEST_F(DispatcherTest, ATaskCalledAfterTheCoreStoppedIsStillAnswered) {
  core_->stop();
  const auto answer = call("show_print_dialog");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Command show_print_dialog did not finish: the program is shutting down");
}

}  // namespace
}  // namespace tavrin::commands::testing
