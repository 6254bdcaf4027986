/*
 * Tests the update check with fakes: whether the published minimum version forces an update, and
 * what the command answers, emits, logs and stores for each outcome. is_update_forced is tested
 * alone first, then check_update as a whole, where the same config answers steer the forced flag.
 * Each table row gets fresh fakes and a fresh log capture, so what is counted belongs to that row.
 */
#include "updater/update_check.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/recording_sink.h"
#include "updater/fake_update.h"

namespace tavrin::updater {
namespace {

using tavrin::testing::LogCapture;
using tavrin::testing::RecordingSink;
using testing::FacilityScript;
using testing::FakeFacility;
using testing::FakeHttpClient;

// update_config_url must build exactly this text from the bare host; a test below pins it.
constexpr const char* ConfigUrl = "https://api.example/updates/config?app=tavrinprint-assistant";

platform::HttpAnswer config_answer(long status, std::string body) {
  return {.status = status, .body = std::move(body)};
}
// The tests run as version 0.1.0, so a minimum of 0.1.1 forces and the equal 0.1.0 does not.
platform::HttpAnswer forcing_config() { return config_answer(200, R"({"print_assistant_min_version":"0.1.1"})"); }
platform::HttpAnswer plain_config() { return config_answer(200, R"({"print_assistant_min_version":"0.1.0"})"); }

TEST(UpdateConfig, ForcesOnlyWhenTheRunningVersionIsBelowAStringMinimum) {
  // Anything but a 200 answer with a string minimum above the running version leaves the update
  // unforced: a number, an array, HTML, an error status and a timeout all count as no minimum.
  struct Case {
    const char* what = nullptr;
    Result<platform::HttpAnswer> answer;
    bool forced = false;
  };
  const Case cases[] = {
      {"equal minimum", plain_config(), false},
      {"higher minimum", forcing_config(), true},
      {"minimum as a number", config_answer(200, R"({"print_assistant_min_version":2})"), false},
      {"array", config_answer(200, R"(["0.2.0"])"), false},
      {"HTML", config_answer(200, "<html><body>0.2.0</body></html>"), false},
      {"status 404", config_answer(404, R"({"print_assistant_min_version":"0.2.0"})"), false},
      {"status 500", config_answer(500, R"({"print_assistant_min_version":"0.2.0"})"), false},
      {"status 204", config_answer(204, ""), false},
      {"other members only", config_answer(200, R"({"min":"0.2.0"})"), false},
      {"no answer in time", Err{std::string("Timeout was reached")}, false},
  };
  for (const auto& c : cases) {
    FakeHttpClient http(c.answer);
    LogCapture log("app_lib::updater");
    EXPECT_EQ(is_update_forced(http, ConfigUrl, "0.1.0"), c.forced) << c.what;
    // One request and no retry, even when the answer is an error. Stopping here on a mismatch also
    // keeps front() below from reading an empty list.
    ASSERT_EQ(http.requests, std::vector<std::string>{ConfigUrl}) << c.what;
    EXPECT_EQ(http.timeouts.front(), std::chrono::seconds(5)) << c.what;
    // Failed or unusable answers are passed over without a log line; just the forced case writes
    // one.
    const auto expected_log =
        c.forced ? std::vector<std::string>{"info [Updater] Force update required. Current: 0.1.0, Min: 0.1.1"}
                 : std::vector<std::string>{};
    EXPECT_EQ(log.lines(), expected_log) << c.what;
  }
}

TEST(UpdateConfig, NoApiHostMeansNoRequestAndNoForcedUpdate) {
  // This answer would force an update if it were asked for, so the false result below cannot come
  // from the config's content.
  FakeHttpClient http(forcing_config());
  EXPECT_FALSE(is_update_forced(http, update_config_url(""), "0.1.0"));
  EXPECT_TRUE(http.requests.empty());
  EXPECT_EQ(update_config_url("https://api.example"), ConfigUrl);
}

TEST(CheckUpdate, FollowsTheBranchTable) {
  struct Case {
    const char* what = nullptr;
    FacilityScript facility;
    bool forced = false;
    std::optional<UpdateCheckResult> answer;  // none: the command fails with "facility error"
    std::optional<model::Json> event;
    std::vector<std::string> log;  // after the first line and the forced-update line
    bool stores = false;
  };
  // The event's text has force_update before version, while the answer's has version first, as the
  // last test pins.
  const auto event = [](bool available, const char* version, bool forced) {
    return model::Json{{"available", available}, {"force_update", forced}, {"version", version}};
  };
  // Without an updater the command fails even when forced. A failed check is an error when
  // unforced, but when forced it becomes an answer with nothing available, plus an event. An
  // unforced check emits an event just when something is found.
  const Case cases[] = {
      {"no updater", FacilityScript::cannot_obtain("facility error"), false, std::nullopt, std::nullopt, {}, false},
      {"no updater, forced",
       FacilityScript::cannot_obtain("facility error"),
       true,
       std::nullopt,
       std::nullopt,
       {},
       false},
      {"check error",
       FacilityScript::check_fails("facility error"),
       false,
       std::nullopt,
       std::nullopt,
       {"warning [Updater] Check failed: facility error"},
       false},
      {"check error, forced",
       FacilityScript::check_fails("facility error"),
       true,
       UpdateCheckResult{false, "", true},
       event(false, "", true),
       {"warning [Updater] Check failed: facility error"},
       false},
      {"no update",
       FacilityScript::finds_nothing(),
       false,
       UpdateCheckResult{false, "", false},
       std::nullopt,
       {"info [Updater] No updates available."},
       false},
      {"no update, forced",
       FacilityScript::finds_nothing(),
       true,
       UpdateCheckResult{false, "", true},
       event(false, "", true),
       {"info [Updater] No updates available."},
       false},
      {"found",
       FacilityScript::finds("0.2.0"),
       false,
       UpdateCheckResult{true, "0.2.0", false},
       event(true, "0.2.0", false),
       {"info [Updater] Update available: 0.2.0"},
       true},
      {"found, forced",
       FacilityScript::finds("0.2.0"),
       true,
       UpdateCheckResult{true, "0.2.0", true},
       event(true, "0.2.0", true),
       {"info [Updater] Update available: 0.2.0"},
       true},
  };
  for (const auto& c : cases) {
    // The forced column is fed in through the config answer, not passed directly: minimum 0.1.1
    // against the running 0.1.0 gives true.
    FakeHttpClient http(c.forced ? forcing_config() : plain_config());
    FakeFacility facility(c.facility);
    PendingUpdate pending;
    // An earlier package waits here so that the rows can show both effects: a found 0.2.0 replaces
    // it, and the other outcomes leave 0.1.5 in place.
    pending.store(std::make_unique<testing::FakePackage>("0.1.5"));
    RecordingSink sink;
    LogCapture log("app_lib::updater");
    const auto result = check_update({.running_version = "0.1.0",
                                      .config_url = ConfigUrl,
                                      .http = http,
                                      .facility = facility,
                                      .pending = pending,
                                      .events = &sink});

    std::vector<std::string> expected_log{"info [Updater] Checking for updates..."};
    // Expected between the opening line and the outcome, and also when no updater can be had, so
    // the config is asked before the facility.
    if (c.forced) expected_log.emplace_back("info [Updater] Force update required. Current: 0.1.0, Min: 0.1.1");
    expected_log.insert(expected_log.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(log.lines(), expected_log) << c.what;
    if (c.answer) {
      ASSERT_TRUE(result.has_value()) << c.what << ": " << result.error();
      EXPECT_EQ(to_json(*result).dump(), to_json(*c.answer).dump()) << c.what;
    } else {
      ASSERT_FALSE(result.has_value()) << c.what;
      EXPECT_EQ(result.error(), "facility error") << c.what;
    }
    if (c.event) {
      // Ends the test before events()[0] is read if nothing was emitted.
      ASSERT_EQ(sink.names(), std::vector<std::string>{"update-available"}) << c.what;
      EXPECT_EQ(sink.events()[0].payload.dump(), c.event->dump()) << c.what;
    } else {
      EXPECT_TRUE(sink.names().empty()) << c.what;
    }
    const auto kept = pending.take();
    ASSERT_NE(kept, nullptr) << c.what;
    EXPECT_EQ(kept->version(), c.stores ? "0.2.0" : "0.1.5") << c.what;
  }
}

TEST(CheckUpdate, AnswerKeysComeInTheirOrder) {
  EXPECT_EQ(to_json({.available = true, .version = "0.2.0", .force_update = false}).dump(),
            R"({"available":true,"version":"0.2.0","force_update":false})");
}

}  // namespace
}  // namespace tavrin::updater
