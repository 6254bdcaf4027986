// The bridge certificate's cache, download rules, error texts and TLS load, on a fetch that plays
// the certificate service's answers; the real client is tested against an endpoint of our own in
// the integration tests.

#include "server/cert_provisioning.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "app/state_builder.h"
#include "model/strict_json.h"
#include "server/cert_cache.h"
#include "server/https_bridge.h"
#include "support/env_guard.h"
#include "support/fake_host_facts.h"
#include "support/log_capture.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace tavrin::server::tls {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::HttpFetchError;
using platform::HttpGetRequest;
using platform::HttpGetResponse;

const char* const Url = "https://certs.example/api/print-bridge/cert";

// Plays one answer and records the requests.
class FakeFetch : public platform::HttpFetch {
 public:
  // Stays in force for later calls until a test replaces it, so a test that runs several rounds
  // sets it before each one.
  Result<HttpGetResponse, HttpFetchError> answer = HttpGetResponse{200, "", std::nullopt};

  // The interface makes this const, which is why the mutex and the list it guards are mutable.
  Result<HttpGetResponse, HttpFetchError> get(const HttpGetRequest& request) const override {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    return answer;
  }
  std::vector<HttpGetRequest> requests() const {
    // Hands out a copy made under the lock, so the caller can keep it while further requests are
    // recorded.
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<HttpGetRequest> requests_;
};

// The writer escapes the line breaks of the PEM texts, which could not stand raw inside a JSON
// string.
std::string pair_json(const std::string& cert, const std::string& key) {
  return model::dump_json(model::Json{{"cert", cert}, {"key", key}});
}

// Masks off the file type and leaves the permission bits, such as 0600. If stat fails, the zeroed
// struct gives 0 on top of the failed expectation.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// A negative age lands in the future: with -1h the file counts as modified one hour from now.
void set_age(const fs::path& path, std::chrono::seconds age) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// By default the service answers with the EC pair while cache() writes the RSA one. The text of
// the chain file therefore tells whether a run kept the cache or replaced it.
class CertProvisioningTest : public ::testing::Test {
 protected:
  CertProvisioningTest() {
    host_.folder = data_ / "tavrinprint-assistant";
    fetch_.answer = HttpGetResponse{200, pair_json(pki_.ec_chain, pki_.ec_key_pkcs8), std::nullopt};
  }

  // These paths are built from data_ and not from host_, so they still hold in the test that takes
  // the host's folder away.
  fs::path certs() const { return data_ / "tavrinprint-assistant" / "certs"; }
  fs::path chain() const { return certs() / "fullchain.pem"; }
  fs::path key() const { return certs() / "privkey.pem"; }

  // A cached pair (the RSA one, told apart from what the fake serves) of the given age.
  void cache(std::chrono::seconds age, bool with_key = true) {
    fs::create_directories(certs());
    std::ofstream(chain()) << pki_.rsa_chain;
    if (with_key) std::ofstream(key()) << pki_.rsa_key_pkcs1;
    // Must come after the writing, which sets the time to now. The key file keeps that new time,
    // and yet an 8 day old chain is fetched again: the chain's time is the one that counts.
    set_age(chain(), age);
  }

  Result<TlsServerConfig> provision(std::optional<std::string> key = "k3y") {
    return provision_tls_config(host_, fetch_, {Url, std::move(key)});
  }

  // The key is for its owner alone, and so are both folder levels, the cache folder and the one
  // above it.
  void expect_private_after_write() const {
    EXPECT_EQ(mode_of(key()), 0600u);
    EXPECT_EQ(mode_of(certs()), 0700u);
    EXPECT_EQ(mode_of(certs().parent_path()), 0700u);
  }

  const tavrin::testing::TestPki& pki_ = tavrin::testing::test_pki();
  tavrin::testing::TempDir data_;
  tavrin::testing::FakeHostFacts host_;
  FakeFetch fetch_;
};

TEST_F(CertProvisioningTest, FreshCacheIsUsedWithoutARequest) {
  // One day inside the limit of 7 days, so neither a request nor a log line is expected.
  cache(6 * 24h);
  tavrin::testing::LogCapture tls_log("app_lib::server::tls");
  ASSERT_TRUE(provision());
  EXPECT_TRUE(fetch_.requests().empty());
  EXPECT_TRUE(tls_log.lines().empty());
  EXPECT_EQ(tavrin::testing::read_text_file(chain()), pki_.rsa_chain);
}

TEST_F(CertProvisioningTest, StaleOrFutureCacheIsRefreshedAndKeptWhenTheServiceFails) {
  struct Case {
    const char* name;
    std::chrono::seconds age;  // negative: modified in the future
  };
  // The last case is 7 x 86,400 = 604,800 seconds. Some time passes before the check, so the file
  // is then 7 days old or slightly more, and that already counts as stale.
  for (const auto& c : {Case{"8 days", 8 * 24h}, Case{"future", -1h}, Case{"exactly 7 days", 604'800s}}) {
    SCOPED_TRACE(c.name);
    cache(c.age);
    fetch_.answer = Err{HttpFetchError{HttpFetchError::Stage::Send, "Connection refused"}};
    // The fake keeps its requests from one round to the next, so the growth is checked and not the
    // total.
    const auto asked_before = fetch_.requests().size();
    tavrin::testing::LogCapture tls_log("app_lib::server::tls");
    // A failed refresh still succeeds as long as a cached pair is there to fall back on. The
    // warning is the only trace of it.
    ASSERT_TRUE(provision());
    EXPECT_EQ(fetch_.requests().size(), asked_before + 1);
    ASSERT_EQ(tls_log.lines().size(), 1u);
    EXPECT_EQ(tls_log.lines()[0],
              std::string("warning Could not refresh bridge TLS cert (Failed to fetch bridge cert from ") + Url +
                  ": Connection refused); using cached cert");
    EXPECT_EQ(tavrin::testing::read_text_file(chain()), pki_.rsa_chain);
    // Clears the folder so that the next round starts from the cache it writes itself.
    fs::remove_all(data_.path() / "tavrinprint-assistant");
  }
}

TEST_F(CertProvisioningTest, StaleCacheIsReplacedWhenTheServiceAnswers) {
  cache(8 * 24h);
  ::chmod(certs().c_str(), 0755);  // an older folder, opened up: closed again
  tavrin::testing::LogCapture tls_log("app_lib::server::tls");
  ASSERT_TRUE(provision());
  const auto requests = fetch_.requests();
  // One request, and no second try after a good answer.
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.url, Url);
  EXPECT_EQ(request.timeout, 10s);
  ASSERT_EQ(request.headers.size(), 1u);
  EXPECT_EQ(request.headers[0], (std::pair<std::string, std::string>{"x-bridge-key", "k3y"}));
  EXPECT_EQ(tavrin::testing::read_text_file(chain()), pki_.ec_chain);
  EXPECT_EQ(tavrin::testing::read_text_file(key()), pki_.ec_key_pkcs8);
  // The replaced chain carries a new time, so the next start would find it fresh and send no
  // request.
  EXPECT_TRUE(file_is_fresh(chain()));
  expect_private_after_write();
  EXPECT_EQ(tls_log.lines(),
            std::vector<std::string>{"info Fetched and cached the bridge domain's wildcard TLS certificate"});
  // No folder or file but the two is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(certs()), fs::directory_iterator()), 2);
}

TEST_F(CertProvisioningTest, WithoutAKeyNoHeaderIsSent) {
  // No cache was written, so a request has to go out, and it must carry no header at all rather
  // than an empty one.
  ASSERT_TRUE(provision(std::nullopt));
  const auto requests = fetch_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].headers.empty());
  expect_private_after_write();
}

// No pair is cached here, so each failure reaches the caller instead of ending in the fallback.
// Both files must still be absent afterwards.
TEST_F(CertProvisioningTest, EachFailureHasItsTextAndTouchesNoFile) {
  struct Case {
    const char* name;
    Result<HttpGetResponse, HttpFetchError> answer;
    // Only the beginning of the error is compared. The texts that end in a colon and a blank leave
    // the JSON parser's own words open.
    std::string text;
  };
  const auto good_key = pki_.ec_key_pkcs8;
  const auto url = std::string(Url);
  // Two rows pin an order of checks: a 500 whose body was also cut off is reported by its status,
  // while a 200 with a broken body becomes a JSON error. The key marker is matched by case, so
  // "private key" in small letters does not pass.
  const std::vector<Case> cases{
      {"client", Err{HttpFetchError{HttpFetchError::Stage::Build, "no handle"}},
       "Failed to build HTTP client: no handle"},
      {"send", Err{HttpFetchError{HttpFetchError::Stage::Send, "timed out"}},
       "Failed to fetch bridge cert from " + url + ": timed out"},
      {"403", HttpGetResponse{403, "denied", std::nullopt},
       "Bridge cert endpoint " + url + " returned HTTP 403 Forbidden"},
      {"599", HttpGetResponse{599, "", std::nullopt},
       "Bridge cert endpoint " + url + " returned HTTP 599 <unknown status code>"},
      {"status before body", HttpGetResponse{500, "", std::string("cut off")},
       "Bridge cert endpoint " + url + " returned HTTP 500 Internal Server Error"},
      {"body", HttpGetResponse{200, "", std::string("timed out")}, "Invalid bridge cert JSON: timed out"},
      {"garbage", HttpGetResponse{200, "<html>", std::nullopt}, "Invalid bridge cert JSON: "},
      {"missing key", HttpGetResponse{200, R"({"cert":"x"})", std::nullopt},
       "Invalid bridge cert JSON: missing field `key`"},
      {"array", HttpGetResponse{200, R"(["a","b"])", std::nullopt}, "Invalid bridge cert JSON: "},
      {"no certificate marker", HttpGetResponse{200, pair_json("MIIB", good_key), std::nullopt},
       "Bridge cert payload missing PEM markers"},
      {"no key marker", HttpGetResponse{200, pair_json(pki_.ec_chain, "-----BEGIN private key-----"), std::nullopt},
       "Bridge cert payload missing PEM markers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fetch_.answer = c.answer;
    tavrin::testing::LogCapture tls_log("app_lib::server::tls");
    const auto provisioned = provision();
    ASSERT_FALSE(provisioned);
    EXPECT_EQ(provisioned.error().substr(0, c.text.size()), c.text);
    // A failure without a cache is returned and not logged here, which leaves the report to the
    // caller.
    EXPECT_TRUE(tls_log.lines().empty());
    EXPECT_FALSE(fs::exists(chain()));
    EXPECT_FALSE(fs::exists(key()));
  }
}

TEST_F(CertProvisioningTest, OnlyOneCachedFileIsNoCache) {
  // The chain is only an hour old, but without its key it neither saves the request nor serves as
  // a fallback.
  cache(1h, false);
  fetch_.answer = Err{HttpFetchError{HttpFetchError::Stage::Send, "Connection refused"}};
  const auto provisioned = provision();
  ASSERT_FALSE(provisioned);
  EXPECT_EQ(provisioned.error(), std::string("Failed to fetch bridge cert from ") + Url + ": Connection refused");
}

TEST_F(CertProvisioningTest, AFailedSaveDisablesHttpsEvenWithACachedPair) {
  cache(8 * 24h);
  // The new chain cannot take the place of a folder of that name.
  fs::remove(chain());
  fs::create_directory(chain());
  // The new folder would otherwise have the present time and look like a fresh chain, and no
  // download would be tried.
  set_age(chain(), 8 * 24h);
  const auto provisioned = provision();
  ASSERT_FALSE(provisioned);
  // The download worked and the saving did not. Unlike a failed download, this is not covered up
  // by what is on disk.
  EXPECT_EQ(provisioned.error(), "Failed to save fullchain.pem: Is a directory");
  // The old key is still in place, so a chain that could not be saved does not leave the new key
  // beside it.
  EXPECT_EQ(tavrin::testing::read_text_file(key()), pki_.rsa_key_pkcs1);
}

TEST_F(CertProvisioningTest, AFreshPairThatCannotLoadIsNotFetchedAgain) {
  cache(1h);
  // Rewrites the key file with two keys, which the loader refuses. The chain is left alone and so
  // keeps its age of one hour.
  std::ofstream(key()) << pki_.ec_key_pkcs8 << pki_.rsa_key_pkcs1;
  const auto provisioned = provision();
  ASSERT_FALSE(provisioned);
  EXPECT_EQ(provisioned.error(), "Failed to load TLS config from PEM files: private key format not supported");
  // Freshness goes by age and not by whether the pair loads, so a broken fresh pair is reported
  // and not replaced.
  EXPECT_TRUE(fetch_.requests().empty());
}

TEST_F(CertProvisioningTest, AFolderOfAnotherKindIsRefused) {
  fs::create_directories(data_.path() / "elsewhere");
  // The link leads to a real folder that this user made, and it is still refused, before any
  // request is sent.
  fs::create_directory_symlink(data_.path() / "elsewhere", data_.path() / "tavrinprint-assistant");
  const auto provisioned = provision();
  ASSERT_FALSE(provisioned);
  EXPECT_NE(provisioned.error().find("is not a folder of this user"), std::string::npos);
  EXPECT_TRUE(fetch_.requests().empty());
}

TEST_F(CertProvisioningTest, WithoutADataFolderTheTemporaryFolderHoldsTheCache) {
  tavrin::testing::EnvGuard env;
  // Points the temporary folder at data_, so the fallback writes where chain() and key() look.
  env.set("TMPDIR", data_.path().string());
  host_.folder.reset();
  ASSERT_TRUE(provision());
  EXPECT_EQ(tavrin::testing::read_text_file(chain()), pki_.ec_chain);
  expect_private_after_write();
}

// Loads pairs straight from text, with no cache or download. Certificate blocks ahead of the key
// are skipped, but there must be exactly one key that can be used: two are refused just like none.
TEST(TlsConfigTest, KeyFormsAndChains) {
  const auto& pki = tavrin::testing::test_pki();
  struct Case {
    const char* name;
    std::string chain;
    std::string key;
    std::string failure;  // empty: loads
  };
  const std::vector<Case> cases{
      {"EC PKCS#8", pki.ec_chain, pki.ec_key_pkcs8, ""},
      {"EC SEC1", pki.ec_chain, pki.ec_key_sec1, ""},
      {"RSA PKCS#1", pki.rsa_chain, pki.rsa_key_pkcs1, ""},
      {"other blocks around the key", pki.ec_chain, pki.rsa_chain + pki.ec_key_pkcs8, ""},
      {"two keys", pki.ec_chain, pki.ec_key_pkcs8 + pki.ec_key_sec1, "private key format not supported"},
      {"no key", pki.ec_chain, pki.ec_chain, "private key format not supported"},
      {"encrypted key", pki.ec_chain, pki.ec_key_encrypted, "private key format not supported"},
      {"no certificate", pki.ec_key_pkcs8, pki.ec_key_pkcs8, "no certificate found"},
      {"key of another certificate", pki.ec_chain, pki.rsa_key_pkcs1, "private key refused: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto config = tls_config_from_pem(c.chain, c.key);
    if (c.failure.empty()) {
      // The error is read only when the expectation fails, so a loaded config is never asked for
      // one.
      EXPECT_TRUE(config) << config.error();
    } else {
      ASSERT_FALSE(config);
      // Compares the beginning only, because the refusal of a key that does not match goes on with
      // more detail.
      EXPECT_EQ(config.error().substr(0, c.failure.size()), c.failure);
    }
  }
}

TEST(CertSourceTest, EnvironmentOverBuildDefaults) {
  struct Case {
    const char* name;
    std::map<std::string, std::string, std::less<>> variables;
    std::string default_key;
    std::string url;
    std::optional<std::string> key;
  };
  const std::vector<Case> cases{
      {"defaults", {}, "  AbC=  ", "https://default/cert", "AbC="},
      {"no key at all", {}, "   ", "https://default/cert", std::nullopt},
      {"blank variables",
       {{"TAVRIN_BRIDGE_CERT_URL", " \t"}, {"TAVRIN_BRIDGE_KEY", "  "}},
       "",
       "https://default/cert",
       std::nullopt},
      {"variables as they stand",
       {{"TAVRIN_BRIDGE_CERT_URL", " http://127.0.0.1:9/c "}, {"TAVRIN_BRIDGE_KEY", " s3cret "}},
       "AbC=",
       " http://127.0.0.1:9/c ",
       " s3cret "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tavrin::testing::FakeHostFacts host;
    host.variables = c.variables;
    const auto source = cert_source(host, "https://default/cert", c.default_key);
    EXPECT_EQ(source.url, c.url);
    EXPECT_EQ(source.bridge_key, c.key);
  }
}

TEST(CertSourceTest, StatusTexts) {
  EXPECT_EQ(status_text(403), "403 Forbidden");
  EXPECT_EQ(status_text(302), "302 Found");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  // A code without a known reason gets the placeholder even within a familiar range. It does not
  // borrow the text of 200.
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

// Runs the task through a good start, a failed download and a refused start. The event may be
// raised only after the listener has started, and each of the two failures leaves its own warning.
TEST_F(CertProvisioningTest, TheTaskRaisesOneEventOnSuccessAndNoneOnFailure) {
  auto state = app::build_app_state(host_);
  auto sink = std::make_shared<tavrin::testing::RecordingSink>();
  state->set_event_sink(sink);
  int starts = 0;
  // Works on fetch_ itself and not on a copy, so changing its answer later changes what the next
  // run of the same bridge receives.
  const HttpsBridge bridge{*state, host_, fetch_, {Url, std::nullopt}, [&](const TlsServerConfig& config) -> Status {
                             ++starts;
                             EXPECT_TRUE(config.context);
                             return {};
                           }};
  tavrin::testing::LogCapture app_log("app_lib");
  run_https_bridge_task(bridge, {});
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(sink->names(), std::vector<std::string>{"server-status-changed"});
  // The download logs its success under app_lib::server::tls, which this capture of app_lib does
  // not pick up.
  EXPECT_TRUE(app_log.lines().empty());

  sink->clear();
  // The first run left a fresh pair behind. Without this the second run would use it and never see
  // the 403.
  fs::remove_all(certs());
  fetch_.answer = HttpGetResponse{403, "", std::nullopt};
  run_https_bridge_task(bridge, {});
  // Still 1 from the first run: without a certificate the start function is not called.
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(sink->names().empty());
  EXPECT_EQ(app_log.lines(), std::vector<std::string>{std::string("warning HTTPS bridge listener disabled (TLS cert "
                                                                  "unavailable): Bridge cert endpoint ") +
                                                      Url + " returned HTTP 403 Forbidden"});

  const HttpsBridge refused{*state, host_, fetch_, {Url, std::nullopt}, [](const TlsServerConfig&) -> Status {
                              return Err{"HTTPS server is already running"};
                            }};
  // The run before cached nothing, so a good answer is needed again to get as far as the start
  // function.
  fetch_.answer = HttpGetResponse{200, pair_json(pki_.ec_chain, pki_.ec_key_pkcs8), std::nullopt};
  run_https_bridge_task(refused, {});
  EXPECT_TRUE(sink->names().empty());
  // The capture still holds the 403 warning of the second run, so the last line is the one to look
  // at.
  EXPECT_EQ(app_log.lines().back(), "warning Failed to start HTTPS bridge listener: HTTPS server is already running");
}

}  // namespace
}  // namespace tavrin::server::tls
