// The announcer on a real avahi-daemon, seen by a real mDNS client on the other side of a LAN made
// of network namespaces (see mdns_network.h).

#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "integration/mdns_network.h"
#include "mdns/announcer.h"
#include "platform/mdns_daemon.h"
#include "support/env_guard.h"

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;

// Bounds a single read from a client as well as the whole loop of resolve_until().
constexpr std::chrono::seconds ClientLimit{20};

using TxtPairs = std::map<std::string, std::string>;

// The complete set of TXT entries. The test compares whole maps, so an entry too many fails just
// like a missing or changed one.
TxtPairs bridge_txt(const std::string& name) {
  return {{"txtversion", "1"},  {"name", name},
          {"version", "0.1.0"}, {"endpoints", "/ping,/api/status,/api/printers,/print,/api/queue"},
          {"vendor", "Tavrin"}, {"model", "TavrinPrint Assistant"},
          {"protocol", "http"}};
}

std::set<std::string> ipv4_addresses(const nlohmann::json& service) {
  std::set<std::string> found;
  for (const auto& address : service.at("addresses")) {
    const auto text = address.get<std::string>();
    if (text.find(':') == std::string::npos) found.insert(text);
  }
  return found;
}

// The fixture brings up the network and its message bus but no avahi-daemon. Each test starts that
// itself, because one of them needs a time without it.
class MdnsNamespaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = MdnsTestNetwork::create();
    if (!created) {
      // A machine that cannot make such networks skips the test; any other failure counts as one.
      if (created.error().unsupported) GTEST_SKIP() << created.error().text;
      FAIL() << created.error().text;
    }
    network_ = std::move(*created);
    ASSERT_TRUE(network_->start_bus()) << network_->daemon_logs();
    // Both variables must be set before an announcer starts. The first leads it to the private bus
    // instead of the machine's own, the second is where the host name tavrin-it-booth comes from.
    env_.set("DBUS_SYSTEM_BUS_ADDRESS", network_->bus_address());
    env_.set("COMPUTERNAME", "Tavrin IT Booth");
  }

  // Starts the announcer from the bridge's namespace, where its daemon threads then live.
  void start_announcer(const std::string& service_name) {
    // The calling thread is in the bridge's namespace only as long as this object lives, that is,
    // until the helper returns. Threads started meanwhile inherit the namespace and stay there.
    auto entered = network_->enter_bridge_namespace();
    ASSERT_TRUE(entered) << entered.error();
    announcer_ = std::make_unique<mdns::MdnsAnnouncer>(platform::start_avahi_mdns_daemon);
    const auto started = announcer_->start(service_name, 47821);
    ASSERT_TRUE(started) << started.error() << "\n" << network_->daemon_logs();
  }

  // Gives an empty object after a recorded failure, so callers assert that the answer is not empty
  // before they read its fields.
  nlohmann::json read_service(ChildProcess& peer) {
    const auto line = peer.read_line(ClientLimit);
    if (!line) {
      ADD_FAILURE() << "the client resolved nothing\n" << network_->daemon_logs();
      return nlohmann::json::object();
    }
    return nlohmann::json::parse(*line);
  }

  // Resolves the instance afresh (a new client, with nothing cached) until what it gives passes the
  // test or the deadline passes; gives the last answer.
  template <class Test>
  nlohmann::json resolve_until(const std::string& instance, Test passes) {
    nlohmann::json last = nlohmann::json::object();
    const auto until = std::chrono::steady_clock::now() + ClientLimit;
    // The deadline is checked between attempts only, so one begun just before it may run past the
    // 20 seconds.
    while (std::chrono::steady_clock::now() < until) {
      auto peer = network_->start_peer({"--timeout", "5", "resolve", instance});
      if (!peer) {
        ADD_FAILURE() << peer.error();
        break;
      }
      // A client that printed nothing is no failure yet; the next attempt starts a new one.
      if (const auto line = (*peer)->read_line(10s)) {
        // Kept even when it does not pass, so that the caller's comparison shows what was really
        // seen.
        last = nlohmann::json::parse(*line);
        if (passes(last)) break;
      }
    }
    return last;
  }

  EnvGuard env_;
  std::unique_ptr<MdnsTestNetwork> network_;
  // Declared last and so destroyed first, while the daemon and the bus of network_ are still
  // there.
  std::unique_ptr<mdns::MdnsAnnouncer> announcer_;
};

TEST_F(MdnsNamespaceTest, AClientOnTheLanResolvesTheBridgeUntilItStops) {
  ASSERT_TRUE(network_->start_avahi()) << network_->daemon_logs();
  ASSERT_NO_FATAL_FAILURE(start_announcer("Booth One"));

  // The same client stays on through the stop, so its second line reports the withdrawal of the
  // service it resolved first.
  auto peer = network_->start_peer({"watch", "Booth One"});
  ASSERT_TRUE(peer) << peer.error();
  const auto service = read_service(**peer);
  ASSERT_FALSE(service.empty());
  EXPECT_EQ(service.at("name"), "Booth One._tavrinprint-assistant._tcp.local.");
  EXPECT_EQ(service.at("server"), "tavrin-it-booth.local.");
  EXPECT_EQ(service.at("port"), 47821);
  EXPECT_EQ(service.at("txt").get<TxtPairs>(), bridge_txt("Booth One"));
  EXPECT_EQ(ipv4_addresses(service), std::set<std::string>{MdnsTestNetwork::BridgeAddress});
  // This loop covers the IPv6 addresses too, which the comparison above leaves out. A loopback
  // address would lead the client back to itself.
  for (const auto& address : service.at("addresses")) {
    EXPECT_FALSE(address.get<std::string>().starts_with("127.")) << address;
    EXPECT_NE(address.get<std::string>(), "::1");
  }

  announcer_->stop();
  EXPECT_EQ((*peer)->read_line(ClientLimit), "removed") << network_->daemon_logs();
}

TEST_F(MdnsNamespaceTest, TakenNamesAreReplacedByTheDaemonsAlternatives) {
  ASSERT_TRUE(network_->start_avahi()) << network_->daemon_logs();
  // Another machine already answers for the same instance on the same host name.
  auto holder = network_->start_peer({"hold", "Booth One", "tavrin-it-booth.local.", "9"});
  ASSERT_TRUE(holder) << holder.error();
  // The names must really be taken before the bridge announces itself, or there would be no
  // conflict to settle.
  ASSERT_EQ((*holder)->read_line(ClientLimit), "registered") << network_->daemon_logs();

  ASSERT_NO_FATAL_FAILURE(start_announcer("Booth One"));

  auto peer = network_->start_peer({"resolve", "Booth One #2"});
  ASSERT_TRUE(peer) << peer.error();
  const auto service = read_service(**peer);
  ASSERT_FALSE(service.empty());
  EXPECT_EQ(service.at("server"), "tavrin-it-booth-2.local.");
  // The port passed to the announcer, which tells the bridge's answer from the holder's.
  EXPECT_EQ(service.at("port"), 47821);
  EXPECT_EQ(ipv4_addresses(service), std::set<std::string>{MdnsTestNetwork::BridgeAddress});
  announcer_->stop();
}

TEST_F(MdnsNamespaceTest, TheHostNameFollowsTheAddressesOfTheInterface) {
  ASSERT_TRUE(network_->start_avahi()) << network_->daemon_logs();
  ASSERT_NO_FATAL_FAILURE(start_announcer("Booth One"));
  const std::set<std::string> one = {MdnsTestNetwork::BridgeAddress};
  const std::set<std::string> two = {MdnsTestNetwork::BridgeAddress, "10.77.0.3"};
  // Makes a condition for resolve_until(). The set is copied into it and must match exactly, so an
  // address that lingers after its removal does not pass.
  const auto has = [](const std::set<std::string>& addresses) {
    return [addresses](const nlohmann::json& service) { return ipv4_addresses(service) == addresses; };
  };

  ASSERT_EQ(ipv4_addresses(resolve_until("Booth One", has(one))), one);
  // The announcer is not told of the change and not restarted; the new address has to appear by
  // itself.
  ASSERT_TRUE(network_->add_bridge_address("10.77.0.3/24"));
  EXPECT_EQ(ipv4_addresses(resolve_until("Booth One", has(two))), two) << network_->daemon_logs();
  ASSERT_TRUE(network_->remove_bridge_address("10.77.0.3/24"));
  EXPECT_EQ(ipv4_addresses(resolve_until("Booth One", has(one))), one) << network_->daemon_logs();
  announcer_->stop();
}

TEST_F(MdnsNamespaceTest, StartFailsWhileNoAvahiDaemonIsOnTheBus) {
  mdns::MdnsAnnouncer announcer(platform::start_avahi_mdns_daemon);
  const auto started = announcer.start("Booth One", 47821);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Failed to create mDNS daemon: Daemon not running");
  EXPECT_FALSE(announcer.is_running());

  // The bridge goes on without mDNS and announces once a daemon is there.
  ASSERT_TRUE(network_->start_avahi()) << network_->daemon_logs();
  // The same object is started again, so a failed start must leave it fit for another.
  EXPECT_TRUE(announcer.start("Booth One", 47821));
  EXPECT_TRUE(announcer.is_running());
}

TEST_F(MdnsNamespaceTest, StopKeepsItsLimitsWhenTheDaemonHangsOrHasGone) {
  struct Case {
    const char* what;
    int signal_number;
  };
  // One withdrawal (150 ms) and the shutdown (300 ms); the rest is room for a loaded machine.
  constexpr auto Limit = 450ms + 1s;
  // A stopped process keeps its bus connection but never answers, while a killed one loses it.
  // stop() meets a silent daemon in the first case and a missing one in the second.
  const Case cases[] = {{"hangs", SIGSTOP}, {"has gone away", SIGKILL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(network_->start_avahi()) << network_->daemon_logs();
    ASSERT_NO_FATAL_FAILURE(start_announcer("Booth One"));
    network_->avahi().send(c.signal_number);

    const auto began = std::chrono::steady_clock::now();
    announcer_->stop();
    const auto took = std::chrono::steady_clock::now() - began;

    EXPECT_LT(took, Limit);
    EXPECT_FALSE(announcer_->is_running());
    announcer_.reset();
    // A stopped process acts on no signal but SIGKILL until it is continued. This wakes the daemon
    // before the next round replaces it.
    network_->avahi().send(SIGCONT);
  }
}

}  // namespace
}  // namespace tavrin::testing
