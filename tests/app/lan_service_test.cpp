// The LAN service's start at launch: which port it takes, what it announces, and that the listener
// serves whatever becomes of the announcement.

#include "app/lan_service.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "model/strict_json.h"
#include "server/http_server.h"
#include "server/raw_client.h"
#include "support/fake_host_facts.h"
#include "support/fake_mdns_daemon.h"
#include "support/log_capture.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"
#include "support/wait_for.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;
const auto Loopback = boost::asio::ip::address_v4::loopback();

// A certificate service that answers only when the test lets it, or when the program stops.
class GatedFetch : public platform::HttpFetch {
 public:
  // Blocks until the test releases it or a stop is requested, which lets a test act while the
  // download is in progress. The stop is looked at first afterwards, so it wins even over a
  // release. If neither comes within 60 seconds, the certificate is served all the same.
  Result<platform::HttpGetResponse, platform::HttpFetchError> get(
      const platform::HttpGetRequest& request) const override {
    ++calls_;
    testing::wait_for([&] { return released_.load() || request.stop.stop_requested(); }, 60s);
    if (request.stop.stop_requested()) {
      stopped_ = true;
      return Err{platform::HttpFetchError{platform::HttpFetchError::Stage::Send, "stopped"}};
    }
    const auto& pki = testing::test_pki();
    return platform::HttpGetResponse{
        200, model::dump_json(model::Json{{"cert", pki.ec_chain}, {"key", pki.ec_key_pkcs8}}), std::nullopt};
  }
  void release() { released_ = true; }
  int calls() const { return calls_.load(); }
  bool stopped() const { return stopped_.load(); }

 private:
  // Mutable because get() is const, and atomic because the fetch runs beside the test that reads
  // the counters.
  mutable std::atomic<int> calls_{0};
  mutable std::atomic<bool> stopped_{false};
  std::atomic<bool> released_{false};
};

// The core is a local of each test, so it is destroyed before the fixture's folder and daemons
// that it uses.
class LanServiceTest : public ::testing::Test {
 protected:
  // Without a fetch of its own a test gets a gate nobody releases, so HTTPS does not come up in
  // tests that are about HTTP or the announcement; stopping the core ends that wait.
  std::unique_ptr<Core> create(std::shared_ptr<const platform::HttpFetch> fetch = nullptr) {
    auto db = queue::db::open_in_memory_queue_db();
    EXPECT_TRUE(db);
    // The HTTPS task that follows the start keeps its certificate folder in the test's own.
    auto host = std::make_shared<testing::FakeHostFacts>();
    host->folder = data_.path() / "tavrinprint-assistant";
    host->variables = {{"TAVRIN_BRIDGE_CERT_URL", "http://certs.test/api/print-bridge/cert"}};
    auto core = Core::create({.host = host,
                              .store = *db,
                              .printer_manager = std::make_shared<printer::PrinterManager>(nullptr),
                              .mdns_daemon = daemons_.starter(),
                              .http_fetch = fetch ? std::move(fetch) : std::make_shared<GatedFetch>(),
                              .io_threads = 1,
                              .blocking_threads = 1});
    EXPECT_TRUE(core) << core.error();
    auto made = std::move(*core);
    made->state().set_event_sink(sink_);
    return made;
  }

  // Has to run before auto_start_lan_service(), which decides from these settings whether to start
  // and on which port.
  static void configure(Core& core, std::uint16_t port, bool auto_start = true) {
    core.state().settings.write([&](state::AppSettings& s) {
      s.port = port;
      s.auto_start_server = auto_start;
      s.mdns_service_name = "Booth Hall";
    });
  }

  // A port nothing listens on now.
  static std::uint16_t free_port(Core& core) {
    // The system picks the port for the probe, and the probe closes when the function returns, so
    // the service can bind the port afterwards.
    auto probe = server::bind_listener(core.executors().io, {Loopback, 0});
    EXPECT_TRUE(probe);
    return probe->local_endpoint().port();
  }

  // A free port whose next one is free too, both below the range the system hands out for
  // outgoing connections: the HTTPS port is chosen as HTTP's + 1 when the certificate task starts
  // but bound only once the certificate is in, and in between another test's client socket must
  // not be able to take it.
  static std::uint16_t free_port_pair_outside_ephemeral_range(Core& core) {
    constexpr int First = 20000;
    constexpr int Span = 12000;  // the system's outgoing ports start at 32768
    // The process id spreads tests running side by side over different pairs: id 7001 gives 7001 %
    // 6000 = 1001, doubled 2002, so the search starts at 22002. Doubling keeps the first port of a
    // pair even, so two pairs never overlap.
    const int start = First + static_cast<int>(static_cast<unsigned>(::getpid()) % (Span / 2)) * 2;
    for (int step = 0; step < Span; step += 2) {
      // Wraps round at the end of the range: from 31998 the next step gives (11998 + 2) % 12000 =
      // 0, which is port 20000. The highest pair is 31998 and 31999, still below 32768.
      const auto port = static_cast<std::uint16_t>(First + (start - First + step) % Span);
      // Both listeners are held at once, so the pair is known to be free together; they close at
      // the end of the round.
      auto low = server::bind_listener(core.executors().io, {Loopback, port});
      auto high = server::bind_listener(core.executors().io, {Loopback, static_cast<std::uint16_t>(port + 1)});
      if (low && high) return port;
    }
    ADD_FAILURE() << "no free pair of ports";
    return 0;
  }

  // False means that the request could not be sent or the answer was not a 200. A port that
  // refuses the connection makes the client's constructor throw instead.
  static bool answers_ping(std::uint16_t port) {
    server::testing::RawClient client(port);
    if (!client.send("GET /ping HTTP/1.1\r\nHost: bridge\r\n\r\n")) return false;
    return client.receive(10s, "\"success\"").data.starts_with("HTTP/1.1 200");
  }

  testing::TempDir data_;
  testing::FakeMdnsDaemons daemons_;
  std::shared_ptr<testing::RecordingSink> sink_ = std::make_shared<testing::RecordingSink>();
};

TEST_F(LanServiceTest, APortInUseMovesTheListenerToTheNextFreeOneWhichIsAnnounced) {
  auto core = create();
  // Another program's listener, closed before the core's runtime goes.
  std::optional<boost::asio::ip::tcp::acceptor> taken;
  if (auto bound = server::bind_listener(core->executors().io, {Loopback, 0})) taken.emplace(std::move(*bound));
  ASSERT_TRUE(taken);
  // The port is still held by the other listener when the service starts, so the configured port
  // is bound to fail and the service has to move on.
  const auto configured = taken->local_endpoint().port();
  configure(*core, configured);

  auto_start_lan_service(*core, {}, Loopback);

  const auto http = core->state().servers.http();
  ASSERT_TRUE(http);
  EXPECT_NE(http->port(), configured);
  // The port really taken is written back to the settings, so readers of the settings find the
  // listener.
  EXPECT_EQ(core->state().settings.copy().port, http->port());
  EXPECT_TRUE(core->state().server_running);
  EXPECT_TRUE(core->announcer().is_running());
  EXPECT_TRUE(answers_ping(http->port()));

  const auto status = sink_->last("server-status-changed");
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["is_running"], true);
  EXPECT_EQ((*status)["mdns_active"], true);
  // The event carries the new port as well, not the configured one.
  EXPECT_EQ((*status)["port"], http->port());

  taken.reset();
  core->stop();
  EXPECT_FALSE(core->announcer().is_running());
  // The announcer's stop is not enough: the daemon it started has to be gone too.
  EXPECT_EQ(daemons_.live(), 0);
}

TEST_F(LanServiceTest, WithoutAnMdnsDaemonTheListenerServesAndTheFailureIsLogged) {
  daemons_.set_script(
      testing::FakeMdnsDaemons::Script::failing(&testing::FakeMdnsDaemons::Script::start_error, "Daemon not running"));
  auto core = create();
  configure(*core, free_port(*core));
  // Set up before the start, since the warning is logged while the service starts.
  testing::LogCapture log("app_lib");

  auto_start_lan_service(*core, {}, Loopback);

  const auto http = core->state().servers.http();
  ASSERT_TRUE(http);
  EXPECT_TRUE(core->state().server_running);
  EXPECT_FALSE(core->announcer().is_running());
  EXPECT_TRUE(answers_ping(http->port()));
  const auto lines = log.lines();
  // Searched among all the lines, because the start may log others before or after this one.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "warning Failed to auto-start mDNS announcer: Failed to create mDNS daemon: Daemon not running"),
            lines.end())
      << ::testing::PrintToString(lines);
  const auto status = sink_->last("server-status-changed");
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["is_running"], true);
  // The server counts as running although the announcement failed; the event tells the two apart.
  EXPECT_EQ((*status)["mdns_active"], false);
}

// Both blocks share the fixture's sink and daemons, so the two checks at the end cover both cases:
// no status event and no call to a daemon.
TEST_F(LanServiceTest, NothingStartsWhenTheSettingsDoNotAskOrTheListenerCannotBind) {
  {
    SCOPED_TRACE("not asked");
    auto core = create();
    configure(*core, free_port(*core), false);
    auto_start_lan_service(*core, {}, Loopback);
    EXPECT_FALSE(core->state().servers.http());
    EXPECT_FALSE(core->state().server_running);
  }
  {
    SCOPED_TRACE("an address this machine does not have");
    auto core = create();
    // A fixed port is enough here, since nothing ever gets bound; it is repeated in the expected
    // log line. Trying the next ports cannot help, because the address itself is wrong.
    configure(*core, 47821);
    testing::LogCapture log("app_lib");
    auto_start_lan_service(*core, {}, boost::asio::ip::make_address_v4("192.0.2.1"));
    EXPECT_FALSE(core->state().server_running);
    EXPECT_FALSE(core->announcer().is_running());
    ASSERT_FALSE(log.lines().empty());
    EXPECT_TRUE(log.lines().back().starts_with("error Failed to auto-start HTTP server on port 47821: "));
  }
  EXPECT_FALSE(sink_->last("server-status-changed"));
  EXPECT_TRUE(daemons_.calls().empty());
}

}  // namespace
}  // namespace tavrin::app

namespace tavrin::app {
namespace {

TEST_F(LanServiceTest, HttpsFollowsTheCertificateEvenWhenTheServerWasStoppedMeanwhile) {
  auto fetch = std::make_shared<GatedFetch>();
  auto core = create(fetch);
  configure(*core, free_port_pair_outside_ephemeral_range(*core));
  auto_start_lan_service(*core, {}, Loopback);
  // Once the fetch has been called, the certificate task is under way and waits at the gate, so
  // the stop below falls into the middle of it.
  ASSERT_TRUE(testing::wait_for([&] { return fetch->calls() == 1; }));
  EXPECT_FALSE(core->state().servers.https());

  // The operator stops the server while the certificate is on its way.
  ASSERT_TRUE(core->stop_servers());
  fetch->release();
  // The start and the stop raise status events too, so the last one is read again until it reports
  // HTTPS as active.
  ASSERT_TRUE(testing::wait_for([&] {
    const auto status = sink_->last("server-status-changed");
    return status && (*status)["https_active"] == true;
  }));
  // The arriving certificate brings up HTTPS alone; it does not restart the HTTP listener the
  // operator stopped.
  EXPECT_FALSE(core->state().servers.http());
  const auto https = core->state().servers.https();
  ASSERT_TRUE(https);
  // Chosen when the task started: the first free port above HTTP's.
  EXPECT_GT(https->port(), core->state().settings.copy().port);
  // A refused connection throws, which counts as not yet: the attempt is repeated until the
  // listener accepts one.
  EXPECT_TRUE(testing::wait_for([&] {
    try {
      server::testing::RawClient client(https->port());
      return true;
    } catch (const std::runtime_error&) {
      return false;
    }
  }));
}

TEST_F(LanServiceTest, TheCoresStopEndsADownloadInProgress) {
  auto fetch = std::make_shared<GatedFetch>();
  auto core = create(fetch);
  configure(*core, free_port(*core));
  auto_start_lan_service(*core, {}, Loopback);
  // Without this wait the stop could come before the download had begun, and there would be
  // nothing to end.
  ASSERT_TRUE(testing::wait_for([&] { return fetch->calls() == 1; }));
  core->stop();
  // Read without waiting: the fetch sets the flag just before it returns, so stop() must not
  // return before the download has noticed the request.
  EXPECT_TRUE(fetch->stopped());
  EXPECT_FALSE(core->state().servers.https());
}

TEST_F(LanServiceTest, NoCertificateIsAskedForWhenHttpDoesNotStart) {
  auto fetch = std::make_shared<GatedFetch>();
  auto core = create(fetch);
  configure(*core, 47821);
  auto_start_lan_service(*core, {}, boost::asio::ip::make_address_v4("192.0.2.1"));
  // Stopping first means no task is left that could raise the count after it was read.
  core->stop();
  EXPECT_EQ(fetch->calls(), 0);
}

}  // namespace
}  // namespace tavrin::app
