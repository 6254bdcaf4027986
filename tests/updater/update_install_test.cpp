/*
 * Checks the percentage arithmetic on its own, then the whole flow from a stored package to raised
 * events and log lines. A package goes into a PendingUpdate, download_and_install_update takes it
 * out and hands a task to the given callback, and that task reports to the sink. run_install
 * executes the task inline, while the last test only counts it. Events are compared as full
 * strings, so names, key order and null values all matter.
 */
#include "updater/update_install.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/recording_sink.h"
#include "updater/fake_update.h"

namespace tavrin::updater {
namespace {

using tavrin::testing::LogCapture;
using tavrin::testing::RecordingSink;
using testing::FakePackage;

TEST(UpdateProgress, RoundsHalvesUpAndStaysWithinAHundred) {
  struct Case {
    std::uint64_t downloaded = 0;
    std::optional<std::uint64_t> total;
    std::uint32_t percent = 0;
  };
  // 1 of 200 is exactly 0.5 percent and gives 1, while 1 of 201 falls just below and gives 0. 2000
  // of 1000 is held at 100. An unknown total and a total of 0 both give 0, so neither may reach a
  // division.
  const Case cases[] = {
      {300, 1000, 30},   {1, 200, 1},          {1, 201, 0}, {199, 200, 100},
      {2000, 1000, 100}, {5, std::nullopt, 0}, {5, 0, 0},   {0, 1000, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progress_percent(c.downloaded, c.total), c.percent)
        << c.downloaded << " of " << (c.total ? std::to_string(*c.total) : "unknown");
  }
}

// Runs the task on the calling thread and returns the events it raised.
std::vector<std::string> run_install(std::unique_ptr<FakePackage> package, RecordingSink& sink) {
  PendingUpdate pending;
  pending.store(std::move(package));
  // The callback runs the task before returning, so the sink already holds every event when it is
  // read below.
  const auto started = download_and_install_update(pending, &sink, [](const std::function<void()>& task) { task(); });
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_TRUE(started.has_value());
  std::vector<std::string> dumped;
  for (const auto& event : sink.events()) dumped.push_back(event.name + " " + event.payload.dump());
  return dumped;
}

TEST(InstallUpdate, RaisesProgressForEveryPieceThenOneFinish) {
  struct Case {
    const char* what = nullptr;
    std::vector<FakePackage::Chunk> chunks;
    std::vector<std::string> events;
  };
  // Chunks carry piece sizes, but events carry the running sum: 300, 300 and 400 give 300, 600 and
  // 1000. With 600 + 600 against an announced 500, progress stays at 100 while downloaded still
  // reports 1200. A missing length is sent as null and a length of 0 as 0, though both show
  // progress 0.
  const Case cases[] = {
      {"announced length",
       {{300, 1000}, {300, 1000}, {400, 1000}},
       {R"(update-progress {"downloaded":300,"progress":30,"total":1000})",
        R"(update-progress {"downloaded":600,"progress":60,"total":1000})",
        R"(update-progress {"downloaded":1000,"progress":100,"total":1000})", R"(update-finished {"success":true})"}},
      {"no length",
       {{10, std::nullopt}, {10, std::nullopt}},
       {R"(update-progress {"downloaded":10,"progress":0,"total":null})",
        R"(update-progress {"downloaded":20,"progress":0,"total":null})", R"(update-finished {"success":true})"}},
      {"length 0",
       {{10, 0}},
       {R"(update-progress {"downloaded":10,"progress":0,"total":0})", R"(update-finished {"success":true})"}},
      {"more than announced",
       {{600, 500}, {600, 500}},
       {R"(update-progress {"downloaded":600,"progress":100,"total":500})",
        R"(update-progress {"downloaded":1200,"progress":100,"total":500})", R"(update-finished {"success":true})"}},
  };
  for (const auto& c : cases) {
    // A fresh sink and log for each case keep earlier events and lines out of the exact
    // comparisons.
    RecordingSink sink;
    LogCapture log("app_lib::updater");
    EXPECT_EQ(run_install(std::make_unique<FakePackage>("0.2.0", c.chunks), sink), c.events) << c.what;
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"info [Updater] Starting download and install...",
                                                     "info [Updater] Download completed.",
                                                     "info [Updater] Install completed successfully."}))
        << c.what;
  }
}

// The only piece is 70 of 70, so progress reaches 100 and the download is logged as completed
// before the error. Full progress therefore doesn't mean success; only the finish event tells.
TEST(InstallUpdate, AFailureIsLoggedAfterTheDownloadAndEndsWithItsText) {
  RecordingSink sink;
  LogCapture log("app_lib::updater");
  const auto events = run_install(std::make_unique<FakePackage>("0.2.0", std::vector<FakePackage::Chunk>{{70, 70}},
                                                                Err{std::string("Signature verification failed")}),
                                  sink);
  EXPECT_EQ(events,
            (std::vector<std::string>{R"(update-progress {"downloaded":70,"progress":100,"total":70})",
                                      R"(update-finished {"error":"Signature verification failed","success":false})"}));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "info [Updater] Starting download and install...", "info [Updater] Download completed.",
                             "error [Updater] Error during install: Signature verification failed"}));
}

// With no pieces there is no progress event, so a listener must cope with a finish that comes
// first.
TEST(InstallUpdate, AFailureBeforeAnyPieceRaisesOnlyTheFinish) {
  RecordingSink sink;
  const auto events =
      run_install(std::make_unique<FakePackage>("0.2.0", std::vector<FakePackage::Chunk>{},
                                                Err{std::string("Download failed with status 404")}, false),
                  sink);
  EXPECT_EQ(
      events,
      (std::vector<std::string>{R"(update-finished {"error":"Download failed with status 404","success":false})"}));
}

TEST(InstallUpdate, TheUpdateIsTakenOnce) {
  PendingUpdate pending;
  RecordingSink sink;
  int spawned = 0;
  // Drops the task without running it, which shows that the update is taken during the call itself
  // and not by the task.
  const auto spawn = [&](const std::function<void()>& /*task*/) { ++spawned; };

  const auto before_check = download_and_install_update(pending, &sink, spawn);
  ASSERT_FALSE(before_check.has_value());
  EXPECT_EQ(before_check.error(), "No update available in state");

  pending.store(std::make_unique<FakePackage>("0.2.0"));
  EXPECT_TRUE(download_and_install_update(pending, &sink, spawn).has_value());
  const auto second = download_and_install_update(pending, &sink, spawn);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "No update available in state");
  // Only the successful call reached spawn; the two refused calls returned their error without it.
  // The sink stays empty because no task ran.
  EXPECT_EQ(spawned, 1);
  EXPECT_TRUE(sink.names().empty());
}

}  // namespace
}  // namespace tavrin::updater
