// Reading and saving the settings, the server's status, and starting and stopping the HTTP
// listener from the window, against loopback listeners and the mDNS daemon in memory.

#include <optional>

#include <boost/asio/ip/tcp.hpp>

#include "commands/command_fixture.h"
#include "server/raw_client.h"
#include "support/log_capture.h"

namespace tavrin::commands::testing {
namespace {

// The settings object as the window sends it (camelCase keys).
std::string settings_args(std::uint16_t port, bool enable_mdns = true, const std::string& name = "Booth Hall",
                          const std::string& language = "en") {
  // The placeholders are filled in the order port, mDNS flag, service name and language, and the
  // doubled braces come out as single ones. Strings are inserted without JSON escaping, so a name
  // with a quote in it would break the arguments.
  return fmt::format(
      R"({{"settings":{{"port":{},"autoStartServer":true,"enableMdns":{},"mdnsServiceName":"{}",)"
      R"("defaultRoutingStrategy":"round_robin","autoCutMode":"2x6","defaultCopies":2,"pollIntervalSecs":5,)"
      R"("darkMode":false,"language":"{}"}}}})",
      port, enable_mdns ? "true" : "false", name, language);
}

// Lets each test look at the same change from several sides: the settings in memory, the stored
// ones, the listener, the announcer and the events. The stored and the active port are read
// separately because some cases below make them differ.
class SettingsCommandsTest : public CommandTest {
 protected:
  // The listener running on a free port with the announcer, as after a start from the window.
  std::uint16_t start_server() {
    const auto port = free_port();
    // The start command takes no port of its own and uses the one in the settings, so it has to be
    // written first. The name equals the default of settings_args, which lets a later save count
    // as no change.
    state().settings.write([&](state::AppSettings& s) {
      s.port = port;
      s.mdns_service_name = "Booth Hall";
    });
    const auto started = call("toggle_server", R"({"start":true})");
    EXPECT_TRUE(started) << started.error();
    EXPECT_TRUE(core_->announcer().is_running());
    // The start raised its own status event; dropping it leaves a test with just the events it
    // causes itself.
    sink_->clear();
    return port;
  }

  // Another program's listener on `port` of loopback.
  std::optional<boost::asio::ip::tcp::acceptor> occupy(std::uint16_t port) {
    // The port stays taken for as long as the returned acceptor lives, so callers must keep it in
    // a variable and reset it to free the port.
    auto bound = server::bind_listener(core_->executors().io, {Loopback, port});
    if (!bound) return std::nullopt;
    return std::move(*bound);
  }

  // Gives 0 when there is no listener and also when one is still held but has finished, so a
  // nonzero value means one that is running.
  std::uint16_t http_port() {
    const auto http = state().servers.http();
    return http && !http->is_finished() ? http->port() : 0;
  }

  // A real client's request answered by the listener on `port`.
  static bool answers_ping(std::uint16_t port) {
    server::testing::RawClient client(port);
    if (!client.send("GET /ping HTTP/1.1\r\nHost: bridge\r\n\r\n")) return false;
    // Waits up to ten seconds for the quoted word of the answer's body and then judges by the
    // status line at the front, so an error page does not pass.
    return client.receive(10s, "\"success\"").data.starts_with("HTTP/1.1 200");
  }

  // An empty result means that no settings were saved. A failed load looks the same to the caller
  // but has already failed the expectation.
  std::optional<state::AppSettings> stored() {
    auto loaded = store().load_app_settings();
    EXPECT_TRUE(loaded);
    return loaded ? *loaded : std::nullopt;
  }
};

// The comparison is with the dumped text, so the order of the fields counts and a new setting has
// to be added here in its place.
TEST_F(SettingsCommandsTest, GetSettingsAnswersTheSettingsInForceInTheirOrder) {
  const auto answer = call("get_settings");
  ASSERT_TRUE(answer);
  EXPECT_EQ(model::dump_json(*answer),
            R"({"port":47821,"auto_start_server":true,"enable_mdns":true,"mdns_service_name":"TEST-BOOTH",)"
            R"("default_routing_strategy":"least_busy","auto_cut_mode":"none","default_copies":1,)"
            R"("poll_interval_secs":3,"dark_mode":true,"language":"en"})");
}

// Blanks around the language and its case are ignored, so " INDONESIAN " becomes "id", as does the
// short form "in". An unknown or empty language falls back to "en" instead of being refused.
TEST_F(SettingsCommandsTest, SavingWhileStoppedStoresAndAppliesWithTheLanguageNormalised) {
  struct Case {
    std::string language;
    std::string applied;
  };
  const std::vector<Case> cases{{" INDONESIAN ", "id"}, {"in", "id"}, {"Id", "id"}, {"fr", "en"}, {"", "en"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    const auto answer = call("save_settings", settings_args(50001, false, "Hall 2", c.language));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->is_null());
    const auto applied = state().settings.copy();
    EXPECT_EQ(applied.port, 50001);
    EXPECT_EQ(applied.language, c.applied);
    EXPECT_EQ(applied.auto_cut_mode, model::CutMode::TwoStrip);
    EXPECT_EQ(applied.default_copies, 2u);
    // The stored settings must equal the applied ones, so the normalised language is what gets
    // saved, not the text that was sent.
    EXPECT_EQ(stored(), applied);
  }
  // With no listener running, a save neither starts one nor announces anything, even though the
  // port changed.
  EXPECT_TRUE(sink_->events().empty());
  EXPECT_EQ(http_port(), 0);
  EXPECT_TRUE(state().activity_log_snapshot().empty());
}

TEST_F(SettingsCommandsTest, SavingTheSamePortAndNameWhileRunningOnlyRaisesTheStatus) {
  const auto port = start_server();
  // Counted after the start, so an equal number later proves that the save did not touch the mDNS
  // daemon at all.
  const auto calls = daemons_.calls().size();
  ASSERT_TRUE(call("save_settings", settings_args(port)));
  EXPECT_EQ(http_port(), port);
  EXPECT_EQ(daemons_.calls().size(), calls);
  EXPECT_EQ(sink_->names(), std::vector<std::string>{"server-status-changed"});
  EXPECT_TRUE(state().activity_log_snapshot().empty());
}

// Two ports are in play after the save. The settings in force and the status carry the port that
// was really bound, while the store keeps the one the user asked for.
TEST_F(SettingsCommandsTest, ANewPortTakenByAnotherProgramMovesToTheNextFreeOneStoringTheRequestedOne) {
  start_server();
  const auto wanted = free_port();
  // Held until the end of the test; if it were released earlier, the requested port could be bound
  // and no search would take place.
  auto taken = occupy(wanted);
  ASSERT_TRUE(taken);

  ASSERT_TRUE(call("save_settings", settings_args(wanted, true, "Hall 2", "id")));

  const auto found = http_port();
  // The search goes upwards from the requested port, so the result must be greater and not merely
  // different.
  EXPECT_GT(found, wanted);
  EXPECT_EQ(state().settings.copy().port, found);
  EXPECT_EQ(stored()->port, wanted);
  EXPECT_EQ(sink_->names(), (std::vector<std::string>{"activity-log", "server-status-changed"}));
  // The message is already in Indonesian because the same save changed the language, so the new
  // settings apply before the restart is logged.
  EXPECT_EQ(sink_->events()[0].payload["message"], fmt::format("Server HTTP dimulai ulang di port {}", found));
  const auto status = sink_->events()[1].payload;
  EXPECT_EQ(status["port"], found);
  EXPECT_EQ(status["is_running"], true);
  EXPECT_EQ(status["https_active"], false);
  EXPECT_EQ(status["https_port"], Json());
  EXPECT_EQ(status["mdns_active"], true);
  EXPECT_EQ(status["server_name"], "Hall 2");
  // The last registration must carry the port that was found, or clients would be sent to the
  // other program's listener.
  EXPECT_EQ(daemons_.registered().back().port, found);
  EXPECT_TRUE(answers_ping(found));
}

// Saves with the announcer switched off twice, once with the listener running and once without.
// Only the first may stop the announcer.
TEST_F(SettingsCommandsTest, TheAnnouncerFollowsEnableMdnsOnlyWhileTheListenerRuns) {
  start_server();
  {
    ::tavrin::testing::LogCapture log("app_lib");
    // The port is sent unchanged, so the flag is the one reason for the log line expected below.
    ASSERT_TRUE(call("save_settings", settings_args(state().settings.copy().port, false)));
    EXPECT_FALSE(core_->announcer().is_running());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"info mDNS announcer stopped due to settings change"});
  }
  ASSERT_TRUE(call("toggle_server", R"({"start":false})"));
  // Started directly, past the commands, to have an announcer without a listener. The save that
  // follows must leave it running and raise no event.
  ASSERT_TRUE(core_->announcer().start("Booth Hall", 50002));
  sink_->clear();
  ASSERT_TRUE(call("save_settings", settings_args(50003, false)));
  EXPECT_TRUE(core_->announcer().is_running());
  EXPECT_TRUE(sink_->events().empty());
}

// The four steps stop a stopped server, start it, start it again and stop it. The first and third
// change nothing but still answer and raise the status, so a window with an outdated view is
// corrected.
TEST_F(SettingsCommandsTest, TogglingAnswersAndRaisesTheStatusEvenWhenNothingChanges) {
  struct Step {
    std::string_view args;
    bool running;
  };
  const auto port = free_port();
  state().settings.write([&](state::AppSettings& s) { s.port = port; });
  const std::vector<Step> steps{{R"({"start":false})", false},
                                {R"({"start":true})", true},
                                {R"({"start":true})", true},
                                {R"({"start":false})", false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.args);
    sink_->clear();
    const auto answer = call("toggle_server", step.args);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["is_running"], step.running);
    EXPECT_EQ((*answer)["port"], port);
    EXPECT_EQ((*answer)["mdns_active"], step.running);
    // The uptime is left out while stopped, not sent as zero.
    EXPECT_EQ(answer->contains("uptime_seconds"), step.running);
    EXPECT_EQ(sink_->names(), std::vector<std::string>{"server-status-changed"});
    EXPECT_EQ(sink_->events()[0].payload, *answer);
    EXPECT_EQ(http_port(), step.running ? port : 0);
    // The left side is tested first, so no request is sent while the listener is down.
    EXPECT_EQ(step.running && answers_ping(port), step.running);
    EXPECT_EQ(core_->announcer().is_running(), step.running);
  }
}

// Sets the announcer and the listener at odds in both directions. A start keeps the announcer it
// finds, and a stop ends it although no listener is there to stop.
TEST_F(SettingsCommandsTest, AnAnnouncerLeftRunningWithoutTheListenerIsKeptOnStartAndEndedOnStop) {
  const auto port = free_port();
  state().settings.write([&](state::AppSettings& s) { s.port = port; });
  ASSERT_TRUE(core_->announcer().start("Earlier", port));
  {
    ::tavrin::testing::LogCapture log("app_lib");
    const auto started = call("toggle_server", R"({"start":true})");
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ((*started)["is_running"], true);
    EXPECT_EQ((*started)["mdns_active"], true);
    // The announcer's refusal is logged as a warning after the listener is up, and the start is
    // still answered as a success.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  fmt::format("info HTTP server started on port {}", port),
                  "warning Failed to start mDNS announcer on server start: mDNS announcer is already running"}));
  }
  // One registration means that the earlier announcement was kept and not replaced by a second
  // one.
  EXPECT_EQ(daemons_.registered().size(), 1u);

  ASSERT_TRUE(call("toggle_server", R"({"start":false})"));
  ASSERT_TRUE(core_->announcer().start("Earlier", port));
  // Set by hand so that the flag claims a running server while no listener exists. The stop has to
  // clear it together with the announcer.
  state().server_running = true;
  const auto stopped = call("toggle_server", R"({"start":false})");
  ASSERT_TRUE(stopped);
  EXPECT_EQ((*stopped)["is_running"], false);
  EXPECT_FALSE(core_->announcer().is_running());
  EXPECT_FALSE(state().server_running);
}

TEST_F(SettingsCommandsTest, AfterAStopTheNextStartBindsExactlyTheSavedPortOrFails) {
  start_server();
  ASSERT_TRUE(call("toggle_server", R"({"start":false})"));
  const auto port = free_port();
  // Saved while stopped, the port is only recorded. A save with the listener running would search
  // upwards for a free one.
  ASSERT_TRUE(call("save_settings", settings_args(port)));
  EXPECT_EQ(http_port(), 0);

  auto taken = occupy(port);
  ASSERT_TRUE(taken);
  sink_->clear();
  // A start does not move to another port when the saved one is taken. It fails, leaves the
  // running flag off and raises no event.
  const auto refused = call("toggle_server", R"({"start":true})");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with(fmt::format("Failed to bind to 127.0.0.1:{}: ", port))) << refused.error();
  EXPECT_FALSE(state().server_running);
  EXPECT_TRUE(sink_->events().empty());

  // Closes the other listener, after which the same command succeeds on the very same port.
  taken.reset();
  ASSERT_TRUE(call("toggle_server", R"({"start":true})"));
  EXPECT_EQ(http_port(), port);
}

// The new name is used at once, in memory and in the status event, although the caller gets the
// store's error. It would not survive in the store.
TEST_F(SettingsCommandsTest, AStoreThatRefusesTheSettingsIsAnsweredWhileTheyTakeEffect) {
  start_server();
  // Broken after the start, so the failure meets the save and not the setup.
  break_table("app_meta");
  const auto answer = call("save_settings", settings_args(state().settings.copy().port, true, "Hall 3"));
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("SQLite database error: ")) << answer.error();
  EXPECT_EQ(state().settings.copy().mdns_service_name, "Hall 3");
  EXPECT_EQ(sink_->names(), std::vector<std::string>{"server-status-changed"});
  EXPECT_EQ(sink_->events()[0].payload["server_name"], "Hall 3");
}

// The old listener is gone and no new one could be bound. The listener, the flag, the announcer
// and the event must then agree that the server is down.
TEST_F(SettingsCommandsTest, AFailedRestartSaysTheServerIsDownEverywhere) {
  const auto old_port = start_server();
  // The port search stops at 65535, so a taken 65535 leaves it nowhere to go.
  auto taken = occupy(65535);
  auto answer = call("save_settings", settings_args(65535));
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Failed to restart HTTP server: Failed to bind to 127.0.0.1:65535: "))
      << answer.error();
  EXPECT_EQ(http_port(), 0);
  EXPECT_FALSE(state().server_running);
  EXPECT_FALSE(core_->announcer().is_running());
  // The store already holds 65535, but the port in force goes back to the last one that worked, so
  // the two differ until the next save.
  EXPECT_EQ(state().settings.copy().port, old_port);
  EXPECT_EQ(stored()->port, 65535);
  ASSERT_EQ(sink_->names(), std::vector<std::string>{"server-status-changed"});
  EXPECT_EQ(sink_->events()[0].payload["is_running"], false);
  EXPECT_EQ(sink_->events()[0].payload["mdns_active"], false);

  // A start from the window brings it back on the port in force.
  taken.reset();
  ASSERT_TRUE(call("toggle_server", R"({"start":true})"));
  // The start uses the port in force and not the stored 65535, which is free again by now.
  EXPECT_EQ(http_port(), old_port);
}

// Asked without any start, so the port is the configured one and not a sign of a listener. Whether
// the server runs must be read from is_running.
TEST_F(SettingsCommandsTest, GetServerStatusAnswersTheCurrentStatus) {
  const auto answer = call("get_server_status");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["is_running"], false);
  EXPECT_EQ((*answer)["port"], 47821);
  EXPECT_EQ((*answer)["ip"], "192.0.2.10");
  EXPECT_EQ((*answer)["computer_name"], "TEST-BOOTH");
  EXPECT_EQ((*answer)["version"], "0.1.0");
  EXPECT_FALSE(answer->contains("uptime_seconds"));
}

}  // namespace
}  // namespace tavrin::commands::testing
