// The commands that run on the runtime: the calibration print through the spooler in memory, and
// the update commands over the updater's fakes.

#include "commands/command_fixture.h"
#include "support/log_capture.h"
#include "support/printers.h"
#include "support/wait_for.h"
#include "updater/fake_update.h"

namespace tavrin::commands::testing {
namespace {

using ::tavrin::testing::pool_printer;

class TestPrintCommandTest : public CommandTest {
 protected:
  // A and B are both system printers and pool printers, while Office is known to the spooler
  // alone, which gives the tests a printer that can be printed on but has no count of its own.
  TestPrintCommandTest() {
    // No spooler program anywhere the search looks: the print goes to the spooler directly.
    use_print_host_in_test_folder();

    for (const auto* name : {"System A", "System B", "Office"})
      spool_->add_printer({name, std::nullopt, std::nullopt, {}});
    auto a = pool_printer("A");
    a.cut_mode = model::CutMode::TwoStrip;
    auto b = pool_printer("B");
    // A start of 7 tells counting on from the old value apart from starting afresh: one print on B
    // must give 8, not 1.
    b.total_printed_count = 7;
    state().printers.set({a, b});
    // The pool in memory and the stored rows start with the same printers, since the tests expect
    // a print to raise the count in both places.
    EXPECT_TRUE(store().upsert_configured_printer(a, 0));
    EXPECT_TRUE(store().upsert_configured_printer(b, 1));
    state().settings.write([](state::AppSettings& s) { s.auto_cut_mode = model::CutMode::FourBySix; });
  }

  // Printer and document name are joined into one line per document, so a single comparison checks
  // the target, the title and that nothing else was printed.
  std::vector<std::string> printed_on() const {
    std::vector<std::string> lines;
    for (const auto& d : spool_->documents()) lines.push_back(d.printer + ": " + d.name);
    return lines;
  }

  // Reads the count back from the store instead of the state, to prove that it was written. A row
  // without a count and an id without a row both give nullopt.
  std::optional<std::uint64_t> stored_count(const std::string& id) {
    auto rows = store().load_configured_printers();
    EXPECT_TRUE(rows);
    for (const auto& row : *rows) {
      if (row.id == id) return row.total_printed_count;
    }
    return std::nullopt;
  }
};

// The cases share one state and build on each other, so their order matters. A goes to 1 in the
// first, B from 7 to 8 in the second, and the third leaves both as they are while the total still
// reaches 3.
TEST_F(TestPrintCommandTest, ResolvesThePrinterPrintsAndCountsInTheUsersLanguage) {
  struct Case {
    std::string printer_id;
    std::string language;
    std::string answer;
    std::string activity;
    std::string printed_on;
    std::vector<std::string> events;
    std::optional<std::uint64_t> count_a;
    std::optional<std::uint64_t> count_b;
  };
  const std::vector<std::string> counted{"activity-log", "last-print-updated", "total-prints-updated",
                                         "printer-status-updated"};
  const std::vector<Case> cases{
      {"id-A", "en", "Test print successfully spooled to printer 'System A'", "Printing test print to System A",
       "System A", counted, 1, 7},
      // By system name, counted on that printer.
      {"System B", "id", "Uji cetak berhasil dikirim ke printer 'System B'", "Mencetak uji cetak ke System B",
       "System B", counted, 1, 8},
      // A system printer outside the pool: counted in the total only.
      {"Office",
       "en",
       "Test print successfully spooled to printer 'Office'",
       "Printing test print to Office",
       "Office",
       {"activity-log", "last-print-updated", "total-prints-updated"},
       1,
       8},
  };
  // Tracks the total the event should carry. It is raised inside the comparison below, so the
  // cases expect 1, 2 and 3.
  std::uint64_t total = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printer_id);
    state().settings.write([&](state::AppSettings& s) { s.language = c.language; });
    // Events and printed documents are cleared for each case, because the comparisons below are
    // against whole lists.
    sink_->clear();
    spool_->clear_records();
    // Doubled braces are how fmt writes a literal brace, so the first case sends
    // {"printerId":"id-A"}.
    const auto answer = call("test_print", fmt::format(R"({{"printerId":"{}"}})", c.printer_id));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, c.answer);
    EXPECT_EQ(sink_->names(), c.events);
    // The positions follow the expected event list: index 0 is the activity log entry and index 2
    // the new total, in all three cases.
    EXPECT_EQ(sink_->events()[0].payload["message"], c.activity);
    EXPECT_EQ(sink_->events()[2].payload, ++total);
    EXPECT_EQ(printed_on(), std::vector<std::string>{c.printed_on + ": Tavrin Calibration Test Print"});
    // The copy keeps the order in which the fixture set the pool, so index 0 is A and index 1 is
    // B.
    const auto pool = state().printers.copy();
    EXPECT_EQ(pool[0].total_printed_count, c.count_a);
    EXPECT_EQ(pool[1].total_printed_count, c.count_b);
    EXPECT_EQ(stored_count("id-A"), c.count_a);
    EXPECT_EQ(stored_count("id-B"), c.count_b);
  }
  EXPECT_EQ(state().total_prints(), 3u);
  EXPECT_TRUE(state().last_print()->starts_with("data:image/jpeg;base64,"));
}

// Only the opening words follow the user's language; the spooler's own text after the colon stays
// the same. The last-print-updated event comes even though the print fails, so what a failure
// leaves out is the total and the printer status.
TEST_F(TestPrintCommandTest, AFailedPrintAnswersTheRoutinesTextAndCountsNothing) {
  struct Case {
    std::string language;
    std::string answer;
  };
  const std::vector<Case> cases{
      {"en", "Failed to spool test print to 'Nowhere': Failed to open printer 'Nowhere'. Win32 error: 1801"},
      {"id", "Gagal mengirim uji cetak ke 'Nowhere': Failed to open printer 'Nowhere'. Win32 error: 1801"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    state().settings.write([&](state::AppSettings& s) { s.language = c.language; });
    sink_->clear();
    const auto answer = call("test_print", R"({"printerId":"Nowhere"})");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.answer);
    EXPECT_EQ(sink_->names(), (std::vector<std::string>{"activity-log", "last-print-updated"}));
  }
  EXPECT_EQ(state().total_prints(), 0u);
  // B still holds the 7 it was given by the fixture, so no pool printer was charged for the
  // failure.
  EXPECT_EQ(state().printers.copy()[1].total_printed_count, 7u);
}

// The printer id is a valid one here, so the refusal can only come from the absent print host.
TEST_F(TestPrintCommandTest, WithoutAPrintHostTheCommandIsNotAvailable) {
  services_->print_host.reset();
  const auto answer = call("test_print", R"({"printerId":"id-A"})");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Command test_print is not available yet");
}

class UpdateCommandsTest : public CommandTest {
 protected:
  // Puts the fakes in place of the updater's parts. The services get plain pointers while the
  // fixture keeps ownership, so the fakes have to stay alive as long as a command may use them.
  // The config is either an HTTP answer or an error, which lets a test play a server that cannot
  // be reached.
  void use(updater::testing::FacilityScript script, Result<platform::HttpAnswer> config) {
    facility_ = std::make_unique<updater::testing::FakeFacility>(std::move(script));
    http_ = std::make_unique<updater::testing::FakeHttpClient>(std::move(config));
    services_->updates.facility = facility_.get();
    services_->updates.http = http_.get();
    services_->updates.config_url = "https://api.example/updates/config?app=tavrinprint-assistant";
  }

  std::unique_ptr<updater::testing::FakeFacility> facility_;
  std::unique_ptr<updater::testing::FakeHttpClient> http_;
};

// Follows one update through its whole life: a download before any check is refused, the check
// puts the found update into the state, the download takes it out, and a second download is
// refused with the same text as the first.
TEST_F(UpdateCommandsTest, CheckAnswersItsResultWithKeysInOrderAndTheDownloadTakesTheUpdate) {
  use(updater::testing::FacilityScript::finds("0.2.0"),
      platform::HttpAnswer{200, R"({"print_assistant_min_version":"0.1.1"})"});

  const auto early = call("download_and_install_update");
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), "No update available in state");

  const auto checked = call("check_update");
  ASSERT_TRUE(checked) << checked.error();
  // Comparing the dumped text and not the parsed values is what pins the order of the keys.
  EXPECT_EQ(model::dump_json(*checked), R"({"available":true,"version":"0.2.0","force_update":true})");
  EXPECT_EQ(sink_->names(), std::vector<std::string>{"update-available"});
  EXPECT_EQ(http_->requests, std::vector<std::string>{"https://api.example/updates/config?app=tavrinprint-assistant"});

  const auto started = call("download_and_install_update");
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(started->is_null());
  // The command answers null at once and reports the outcome as an event, so the test has to wait
  // for that event before it can look at the payload.
  EXPECT_TRUE(::tavrin::testing::wait_for([&] { return sink_->last("update-finished").has_value(); }));
  EXPECT_EQ(*sink_->last("update-finished"), Json::parse(R"({"success":true})"));

  // The update was used up by the download above, so another one needs a new check first.
  const auto again = call("download_and_install_update");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "No update available in state");
}

// Both sources fail here, the facility and the config request, and the answer must carry the
// facility's text, not "offline". No event may be raised, so the window is not told of an update.
TEST_F(UpdateCommandsTest, AFailedCheckAnswersTheFacilitysText) {
  use(updater::testing::FacilityScript::cannot_obtain("no update endpoint configured"), Err{std::string("offline")});
  const auto checked = call("check_update");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "no update endpoint configured");
  EXPECT_TRUE(sink_->events().empty());
}

// use() is deliberately not called, so the services have neither a facility nor a restart
// function.
TEST_F(UpdateCommandsTest, WithoutTheirPartsTheUpdateCommandsAreNotAvailable) {
  for (const std::string_view command : {"check_update", "restart_app"}) {
    const auto answer = call(command);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Command " + std::string(command) + " is not available yet");
  }
}

TEST_F(UpdateCommandsTest, RestartLogsAndHandsOverToTheRestart) {
  std::atomic<int> restarts{0};
  services_->restart = [&] { ++restarts; };
  ::tavrin::testing::LogCapture log("app_lib::updater");
  const auto answer = call("restart_app");
  EXPECT_EQ(restarts.load(), 1);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"info [Updater] Restarting app..."});
  // Only a restart that came back is answered.
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "The application could not be restarted");
}

}  // namespace
}  // namespace tavrin::commands::testing
