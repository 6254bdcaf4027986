// HTTPS end to end: the bridge provisions its certificate from an endpoint of the test's own over
// the real libcurl client, serves the LAN API over TLS to the real curl and openssl programs
// trusting only the test's root, and moves, stops and refuses as the listeners' rules say.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "app/core.h"
#include "app/lan_service.h"
#include "base/text.h"
#include "integration/cert_endpoint.h"
#include "integration/child_process.h"
#include "model/strict_json.h"
#include "queue/db.h"
#include "server/cert_provisioning.h"
#include "server/http_server.h"
#include "server/raw_client.h"
#include "support/env_guard.h"
#include "support/fake_host_facts.h"
#include "support/log_capture.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"
#include "support/wait_for.h"

#include "../server/curl_client.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using server::testing::curl_command;
using server::testing::HttpAnswer;
using testing::CertEndpoint;

// The port probes and the bridge's own listeners below all bind to this address.
const auto Loopback = boost::asio::ip::address_v4::loopback();

// The fetches go to the test's own endpoint on loopback, never through a proxy the machine names.
struct NoProxy {
  // Both spellings go because libcurl reads http_proxy in lower case only but takes the other
  // variables in either case.
  NoProxy() {
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
      env.unset(name);
    }
  }
  testing::EnvGuard env;
};

// Builds the body the endpoint serves in its Pair mode: the chain under "cert" and the PKCS#8 key
// under "key". Dumping it as JSON escapes the line breaks of the PEM texts.
std::string pair_json() {
  const auto& pki = testing::test_pki();
  return model::dump_json(model::Json{{"cert", pki.ec_chain}, {"key", pki.ec_key_pkcs8}});
}

// The fetch cases: the real client against the endpoint, each outcome as provisioning reports it.
class CertFetchTest : public ::testing::Test {
 protected:
  // The folder is the same path that provision() deletes after each call, so the two must be
  // changed together.
  CertFetchTest() { host_.folder = data_.path() / "tavrinprint-assistant"; }

  // Runs one complete provisioning with a new client, so that a test can vary the key and the
  // client's options from call to call. A key of nullopt means that none is configured.
  Result<server::tls::TlsServerConfig> provision(const std::string& url, std::optional<std::string> key = "k3y",
                                                 platform::CurlFetchOptions options = {}) {
    const auto fetch = platform::make_curl_http_fetch(std::move(options));
    auto provisioned = server::tls::provision_tls_config(host_, *fetch, {url, std::move(key)});
    // Each call must begin with nothing on disk. Otherwise a pair kept by a successful call could
    // stand in for the fetch that the next case expects to fail. Removing a folder that was never
    // made is no error.
    fs::remove_all(data_.path() / "tavrinprint-assistant");
    return provisioned;
  }

  // Declared first, so the proxy variables are gone before the endpoint and any client exist.
  NoProxy no_proxy_;
  testing::TempDir data_;
  testing::FakeHostFacts host_;
  CertEndpoint endpoint_{pair_json()};
};

// Walks the endpoint through its modes and compares how provisioning words each outcome. The
// counts before and after each call show that one provisioning makes one request, whether it
// succeeds or fails.
TEST_F(CertFetchTest, AnswersOfTheServiceOverTheRealClient) {
  struct Case {
    const char* name;
    CertEndpoint::Mode mode;
    std::string failure;  // empty: provisioned; else the start of the error text
  };
  // Taken up front because the expected texts below quote the address, whose port is known only
  // once the endpoint is running.
  const auto url = endpoint_.url();
  const std::vector<Case> cases{
      {"pair", CertEndpoint::Mode::Pair, ""},
      {"forbidden", CertEndpoint::Mode::Forbidden, "Bridge cert endpoint " + url + " returned HTTP 403 Forbidden"},
      {"redirect not followed", CertEndpoint::Mode::Redirect,
       "Bridge cert endpoint " + url + " returned HTTP 302 Found"},
      {"garbage", CertEndpoint::Mode::Garbage, "Invalid bridge cert JSON: "},
      {"no markers", CertEndpoint::Mode::NoMarkers, "Bridge cert payload missing PEM markers"},
      {"endless body", CertEndpoint::Mode::Endless,
       "Invalid bridge cert JSON: response body is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    endpoint_.set_mode(c.mode);
    // The endpoint's list of requests grows over all the cases, so each case measures from its own
    // starting point.
    const auto asked_before = endpoint_.requests().size();
    const auto provisioned = provision(url);
    EXPECT_EQ(endpoint_.requests().size(), asked_before + 1);
    if (c.failure.empty()) {
      EXPECT_TRUE(provisioned) << provisioned.error();
    } else {
      // A fatal assertion, since the error may be read only from a failed result. It ends the
      // whole test, not just this case.
      ASSERT_FALSE(provisioned);
      // Only the start is compared, because the cause may follow it. For the garbage case the 26
      // characters of "Invalid bridge cert JSON: " must match and the parser's own words after
      // them are free.
      EXPECT_EQ(provisioned.error().substr(0, c.failure.size()), c.failure) << provisioned.error();
    }
  }
  // Only the one request each: the redirect's target was never asked for.
  for (const auto& head : endpoint_.requests()) EXPECT_EQ(head.rfind("GET /api/print-bridge/cert HTTP/1.1\r\n", 0), 0u);
}

// Covers three keys: one with spaces around it, none at all, and one with a line break. The first
// two reach the endpoint, the third must be stopped before a request is made.
TEST_F(CertFetchTest, TheKeyIsSentAsGivenOrNotAtAllAndLineBreaksAreRefused) {
  ASSERT_TRUE(provision(endpoint_.url(), " s3cret "));
  ASSERT_TRUE(provision(endpoint_.url(), std::nullopt));
  const auto heads = endpoint_.requests();
  ASSERT_EQ(heads.size(), 2u);
  // Of the two spaces after the colon, the first separates name and value and the second belongs
  // to the key, as does the one before the line break. A client that trimmed the key would fail
  // here.
  EXPECT_NE(heads[0].find("\r\nx-bridge-key:  s3cret \r\n"), std::string::npos) << heads[0];
  // Lowering the whole head finds the header in whatever case it might have been sent.
  EXPECT_EQ(base::ascii_lower(heads[1]).find("x-bridge-key"), std::string::npos);

  const auto refused = provision(endpoint_.url(), "k3y\r\nX-Injected: 1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to fetch bridge cert from " + endpoint_.url() +
                                 ": invalid header `x-bridge-key`: it holds a line break");
  // The error names the header but must not repeat any of the key, since error texts end up in
  // logs and on screens.
  EXPECT_EQ(refused.error().find("k3y"), std::string::npos);
  // Still the two requests from above, so the refusal came before anything was sent.
  EXPECT_EQ(endpoint_.requests().size(), 2u);
}

TEST_F(CertFetchTest, OnlyHttpAndHttpsAreSpoken) {
  // The second address is wrapped in std::string because a braced list in a range-for needs one
  // common element type.
  for (const std::string& url :
       {"ftp://127.0.0.1:" + std::to_string(endpoint_.port()) + "/cert", std::string("file:///etc/hostname")}) {
    SCOPED_TRACE(url);
    const auto refused = provision(url);
    ASSERT_FALSE(refused);
    // rfind with position 0 tests for a prefix. What follows the address is the client's own
    // reason and is left open.
    EXPECT_EQ(refused.error().rfind("Failed to fetch bridge cert from " + url + ": ", 0), 0u) << refused.error();
  }
  EXPECT_TRUE(endpoint_.requests().empty());
}

// The same TLS endpoint is asked twice, once with the test's root as CA file and once with the
// default options. Only the trust differs, so the second failure can be put down to it.
TEST_F(CertFetchTest, AnHttpsServiceIsTrustedOnlyByItsRoot) {
  const auto& pki = testing::test_pki();
  auto tls = server::tls::tls_config_from_pem(pki.ec_chain, pki.ec_key_pkcs8);
  ASSERT_TRUE(tls);
  // A second endpoint beside the fixture's plain one. It identifies itself with the same chain
  // that it hands out in its body.
  CertEndpoint secure(pair_json(), tls->context);
  const auto trusted = provision(secure.url("https"), "k3y", {.ca_file = pki.root_pem});
  EXPECT_TRUE(trusted) << trusted.error();
  const auto untrusted = provision(secure.url("https"));
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().rfind("Failed to fetch bridge cert from " + secure.url("https") + ": ", 0), 0u);
}

// The whole bridge: the LAN service's start, then HTTPS from the endpoint's certificate.
class HttpsBridgeTest : public ::testing::Test {
 protected:
  // Builds the core without starting a listener; start_bridge() does that. The event sink is
  // attached here so that no event of the start is missed.
  HttpsBridgeTest() {
    auto db = queue::db::open_in_memory_queue_db();
    EXPECT_TRUE(db);
    host_->folder = data_.path() / "tavrinprint-assistant";
    // Provisioning finds the endpoint's address and the key through these variables of the fake
    // host, not through the environment of the test process.
    host_->variables = {{"TAVRIN_BRIDGE_CERT_URL", endpoint_.url()}, {"TAVRIN_BRIDGE_KEY", "k3y"}};
    auto core = app::Core::create({.host = host_,
                                   .store = *db,
                                   .printer_manager = std::make_shared<printer::PrinterManager>(nullptr),
                                   .io_threads = 2,
                                   .blocking_threads = 2});
    EXPECT_TRUE(core) << core.error();
    core_ = std::move(*core);
    core_->state().set_event_sink(sink_);
  }

  // Starts the LAN service on a free port with HTTPS on the port above taken by another program;
  // waits for HTTPS.
  void start_bridge() {
    http_port_ = free_pair_of_ports();
    // Keeps the port above HTTP occupied for the rest of the test. With HTTP on 40000 this holds
    // 40001, and HTTPS has to move on to 40002.
    held_.emplace(
        *server::bind_listener(probe_.get_executor(), {Loopback, static_cast<std::uint16_t>(http_port_ + 1)}));
    // Written before the start, which is given no port and has to take it from the settings.
    // Turning mDNS off keeps the bridge from announcing itself during these tests.
    core_->state().settings.write([&](state::AppSettings& s) {
      s.port = http_port_;
      s.enable_mdns = false;
    });
    server::ServerOptions options;
    // Short so that the test with a silent client ends quickly; the other tests complete their
    // handshakes within it.
    options.handshake_timeout = 500ms;
    app::auto_start_lan_service(*core_, options, Loopback);
    // HTTP reports its start first, with HTTPS still off, so the wait looks for an event that says
    // HTTPS is active and not just for any event.
    ASSERT_TRUE(testing::wait_for([&] {
      const auto status = sink_->last("server-status-changed");
      return status && (*status)["https_active"] == true;
    }));
    // Must be set before the wait below, because https() builds its address from it.
    https_port_ = (*sink_->last("server-status-changed"))["https_port"].get<std::uint16_t>();
    // The listener binds in its own task, after the start has been reported.
    ASSERT_TRUE(testing::wait_for([&] { return https("/ping").status == 200; }));
  }

  // A port whose next two ports are free too, so that HTTPS lands two above it.
  std::uint16_t free_pair_of_ports() {
    for (;;) {
      // Port 0 lets the system choose a free port, which is then read back from the listener.
      auto any = server::bind_listener(probe_.get_executor(), {Loopback, 0});
      const auto port = any->local_endpoint().port();
      // Both higher ports must fit into 16 bits without wrapping round. The highest port accepted
      // is 65532, which uses 65533 and 65534 as its neighbours.
      if (port >= 65533) continue;
      auto next = server::bind_listener(probe_.get_executor(), {Loopback, static_cast<std::uint16_t>(port + 1)});
      auto after = server::bind_listener(probe_.get_executor(), {Loopback, static_cast<std::uint16_t>(port + 2)});
      // All three probes are still bound at this point, which proves the ports free together. They
      // close on return, so the caller can bind them.
      if (next && after) return port;
    }
  }

  HttpAnswer https(const std::string& path, std::vector<std::string> extra = {}) const {
    std::vector<std::string> arguments{"--cacert", testing::test_pki().root_pem.string(), "--resolve",
                                       "bridge.test:" + std::to_string(https_port_) + ":127.0.0.1"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back("https://bridge.test:" + std::to_string(https_port_) + path);
    return curl_command(arguments);
  }
  // The extra arguments are taken by value so that the address can be appended to them as the last
  // one.
  HttpAnswer http(const std::string& path, std::vector<std::string> extra = {}) const {
    extra.push_back("http://127.0.0.1:" + std::to_string(http_port_) + path);
    return curl_command(extra);
  }

  // openssl s_client's output, or nothing when the handshake failed.
  std::optional<std::string> s_client(std::vector<std::string> extra) const {
    // s_client completes a handshake even when the chain does not verify, so success here does not
    // prove trust. A test that cares must look for the verify return code in the output.
    std::vector<std::string> argv{"openssl",     "s_client",    "-connect", "127.0.0.1:" + std::to_string(https_port_),
                                  "-servername", "bridge.test", "-CAfile",  testing::test_pki().root_pem.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto outcome = testing::run_to_end(argv, data_.path() / "s_client.log");
    if (outcome.exit_code != 0) return std::nullopt;
    return outcome.output;
  }

  NoProxy no_proxy_;
  testing::TempDir data_;
  CertEndpoint endpoint_{pair_json()};
  std::shared_ptr<testing::FakeHostFacts> host_ = std::make_shared<testing::FakeHostFacts>();
  std::shared_ptr<testing::RecordingSink> sink_ = std::make_shared<testing::RecordingSink>();
  // Never run; it only lends its executor to the listeners that probe or hold ports. It stands
  // before held_ because an acceptor must not outlive its context.
  boost::asio::io_context probe_;
  // Empty until start_bridge() has picked the ports, then bound until the fixture is destroyed.
  std::optional<boost::asio::ip::tcp::acceptor> held_;
  // The last object declared and so the first destroyed, while the endpoint, the host facts and
  // the sink it works with still exist.
  std::unique_ptr<app::Core> core_;
  std::uint16_t http_port_ = 0;
  std::uint16_t https_port_ = 0;
};

// Checks first where HTTPS landed and how that is reported, then sends the same requests to both
// listeners and compares the answers.
TEST_F(HttpsBridgeTest, AHeldPortMovesHttpsWhichAnswersLikeHttpOnEveryRoute) {
  // An ASSERT inside the helper leaves only the helper, so this wrapper is needed to end the test
  // as well.
  ASSERT_NO_FATAL_FAILURE(start_bridge());
  EXPECT_EQ(https_port_, http_port_ + 2);
  // Both events of the start: the one after HTTP, the one after HTTPS.
  const auto names = sink_->names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "server-status-changed"), 2);
  const auto status = model::parse_strict_json(http("/api/status").body);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["https_port"], https_port_);
  EXPECT_EQ((*status)["https_active"], true);

  struct Route {
    const char* path;
    std::vector<std::string> extra;
  };
  // Besides plain reads the table has an unknown path, a method the path is not meant for, a form
  // without a file and a cross-origin preflight, so error answers are compared too.
  const std::vector<Route> routes{{"/ping", {}},
                                  {"/api/ping", {}},
                                  {"/api/printers", {}},
                                  {"/api/queue", {}},
                                  {"/nowhere", {}},
                                  {"/ping", {"-X", "POST"}},
                                  {"/print", {"-F", "copies=2"}},
                                  {"/ping", {"-X", "OPTIONS", "-H", "Origin: https://booth.example"}}};
  // The HTTP answer serves as the expectation, so a route can be added without writing down its
  // status or body.
  for (const auto& route : routes) {
    SCOPED_TRACE(route.path);
    const auto plain = http(route.path, route.extra);
    const auto secure = https(route.path, route.extra);
    // A failed handshake shows here as curl's own message, before the comparisons below fail for
    // the same cause.
    EXPECT_EQ(secure.error, "");
    EXPECT_EQ(secure.status, plain.status);
    EXPECT_EQ(secure.body, plain.body);
    EXPECT_EQ(secure.header("content-type"), plain.header("content-type"));
    EXPECT_EQ(secure.header("access-control-allow-origin"), plain.header("access-control-allow-origin"));
  }
  EXPECT_EQ(https("/api/status").status, 200);
}

TEST_F(HttpsBridgeTest, OnlyTls12And13AndOnlyHttp11AreOffered) {
  ASSERT_NO_FATAL_FAILURE(start_bridge());
  // A lowered security level makes openssl really offer TLS 1.1.
  EXPECT_FALSE(s_client({"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"}));
  const auto v12 = s_client({"-tls1_2"});
  ASSERT_TRUE(v12);
  EXPECT_NE(v12->find("Protocol  : TLSv1.2"), std::string::npos) << *v12;
  // Needed beside the protocol check, since s_client would also finish with a chain it could not
  // verify.
  EXPECT_NE(v12->find("Verify return code: 0 (ok)"), std::string::npos);
  // The client prefers h2, so the answer http/1.1 shows that the server made the choice.
  const auto v13 = s_client({"-tls1_3", "-alpn", "h2,http/1.1"});
  ASSERT_TRUE(v13);
  EXPECT_NE(v13->find("TLSv1.3"), std::string::npos);
  EXPECT_NE(v13->find("ALPN protocol: http/1.1"), std::string::npos) << *v13;
  // With h2 alone there is no protocol in common, and the server has to end the handshake instead
  // of going on without one.
  EXPECT_FALSE(s_client({"-alpn", "h2"}));
  EXPECT_EQ(https("/ping", {"--http2"}).status, 200);  // curl falls back to what is offered
}

TEST_F(HttpsBridgeTest, AHandshakeThatNeverComesIsCutOff) {
  ASSERT_NO_FATAL_FAILURE(start_bridge());
  // Nothing is sent on this connection, so the server waits for a handshake until its 500 ms are
  // over. The 30 seconds below are only an upper bound for a slow machine.
  server::testing::RawClient silent(https_port_);
  EXPECT_TRUE(silent.receive(30s).closed);
  // Cutting off one connection must leave the listener serving others.
  EXPECT_EQ(https("/ping").status, 200);
}

TEST_F(HttpsBridgeTest, AStopThenAStartOfHttpLeavesHttpsOff) {
  ASSERT_NO_FATAL_FAILURE(start_bridge());
  // Taken while HTTPS is running, since the end of this very listener is awaited after the stop.
  const auto handle = core_->state().servers.https();
  testing::LogCapture server_log("app_lib::server");
  ASSERT_TRUE(core_->stop_servers());
  // The stop's own lines, in order (the listeners' shut-down lines may come between them).
  std::vector<std::string> stop_lines;
  for (const auto& line : server_log.lines()) {
    if (line.ends_with("stopped successfully")) stop_lines.push_back(line);
  }
  // The order matters as well as the lines: HTTPS is reported stopped before HTTP.
  EXPECT_EQ(stop_lines, (std::vector<std::string>{"info HTTPS server stopped successfully",
                                                  "info HTTP server stopped successfully"}));
  // Takes the same port again, which also shows that the stop has released it.
  ASSERT_TRUE(core_->start_http_server(http_port_, {}, Loopback));
  const auto status = model::parse_strict_json(http("/api/status").body);
  ASSERT_TRUE(status);
  EXPECT_TRUE((*status)["https_port"].is_null());
  EXPECT_EQ((*status)["https_active"], false);
  // The listener's task may end later than the stop returns, so the refused connection below is
  // tested only once it has finished.
  EXPECT_TRUE(testing::wait_for([&] { return handle->is_finished(); }));
  EXPECT_NE(https("/ping").error, "");
}

// Shows that a start is reported as successful before the port is bound, so a port in use appears
// in the log and the status, not in the start's result.
TEST_F(HttpsBridgeTest, AnHttpsStartOnAHeldPortSucceedsAndTheListenerEndsWithAWarning) {
  auto tls = server::tls::tls_config_from_pem(testing::test_pki().ec_chain, testing::test_pki().ec_key_pkcs8);
  ASSERT_TRUE(tls);
  auto held = server::bind_listener(probe_.get_executor(), {Loopback, 0});
  const auto port = held->local_endpoint().port();
  {
    // Detached before the starts below, whose listener tasks log on the runtime's threads.
    testing::LogCapture server_log("app_lib::server");
    ASSERT_TRUE(core_->start_https_server(port, *tls, {}, Loopback));
    const auto handle = core_->state().servers.https();
    ASSERT_TRUE(testing::wait_for([&] { return handle->is_finished(); }));
    const auto address = "127.0.0.1:" + std::to_string(port);
    // The listening line comes first although the bind then fails, because it is logged before the
    // listener's task tries the port.
    EXPECT_EQ(server_log.lines(),
              (std::vector<std::string>{"info Embedded HTTPS server listening on https://" + address,
                                        "warning HTTPS server terminated with an error: Address already in use",
                                        "info HTTPS server has shut down"}));
  }
  // After the failed bind the status must show neither a port nor an active HTTPS.
  const auto status = core_->state().build_server_status(*host_);
  EXPECT_FALSE(status.https_port);
  EXPECT_FALSE(status.https_active);
  // Frees the port, so the same start now has a listener that can stay up. The one that ended
  // before does not count as running.
  held->close();
  ASSERT_TRUE(core_->start_https_server(port, *tls, {}, Loopback));
  // Unlike a port in use, a second start beside a running listener is refused at once, in the
  // result itself.
  const auto again = core_->start_https_server(port, *tls, {}, Loopback);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "HTTPS server is already running");
}

}  // namespace
}  // namespace tavrin
