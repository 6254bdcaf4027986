/*
 * Drives real listeners on loopback ports: searching for a free port, starting, answering over
 * HTTP, stopping and starting again. The fixture builds a Core over an in-memory store, starts
 * servers through it and looks at the running one through the state's server slot. Acceptors
 * opened on a separate context play the other program that already owns a port. Most tests first
 * ask the system for a free port and then walk one listener through its life on that number.
 */
#include <gtest/gtest.h>

#include "app/core.h"
#include "curl_client.h"
#include "queue/db.h"
#include "server/http_server.h"
#include "support/fake_host_facts.h"
#include "support/wait_for.h"

namespace tavrin::server {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

class ListenerIntegrationTest : public ::testing::Test {
 protected:
  ListenerIntegrationTest() {
    auto db = queue::db::open_in_memory_queue_db();
    EXPECT_TRUE(db);
    auto core = app::Core::create({.host = host_, .store = *db, .io_threads = 2, .blocking_threads = 1});
    // The streamed error is evaluated only when the check fails, so error() is not called on a
    // successful result.
    EXPECT_TRUE(core) << core.error();
    core_ = std::move(*core);
    // Points into core_, so it is valid only while core_ lives.
    state_ = &core_->state();
  }

  Status start(std::uint16_t port) { return core_->start_http_server(port, {}, asio::ip::address_v4::loopback()); }

  // Holds a loopback port the way another program would.
  tcp::acceptor hold(std::uint16_t port) {
    auto held = bind_listener(probe_.get_executor(), tcp::endpoint(asio::ip::address_v4::loopback(), port));
    EXPECT_TRUE(held) << held.error();
    return std::move(*held);
  }

  // Port 0 lets the system choose. The acceptor closes on return, so the number is free but not
  // reserved, and another process could still take it before the test binds it.
  static std::uint16_t free_port() {
    asio::io_context io;
    tcp::acceptor any(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return any.local_endpoint().port();
  }

  bool answers(std::uint16_t port) {
    return testing::curl_call({.url = "http://127.0.0.1:" + std::to_string(port) + "/ping"}).status == 200;
  }

  std::shared_ptr<tavrin::testing::FakeHostFacts> host_ = std::make_shared<tavrin::testing::FakeHostFacts>();
  std::unique_ptr<app::Core> core_;
  state::AppState* state_ = nullptr;
  // Never run: it only lends its executor to acceptors, whose binding needs no event loop.
  asio::io_context probe_;
};

TEST_F(ListenerIntegrationTest, FreePortSearchSkipsTakenPortsAndNeverPasses65535) {
  const auto loopback = asio::ip::address_v4::loopback();
  const auto base = free_port();
  {
    auto taken = hold(base);
    EXPECT_NE(find_free_port(base, loopback), base);
    EXPECT_GT(find_free_port(base, loopback), base);
  }
  std::vector<tcp::acceptor> top;
  // Stops before 65535 because a 16-bit counter tested with <= 65535 would wrap to 0 and loop
  // forever.
  for (std::uint16_t port = 65530; port < 65535; ++port) top.push_back(hold(port));
  EXPECT_EQ(find_free_port(65530, loopback), 65535);
  top.push_back(hold(65535));
  // With 65530 to 65535 all held, the search gives back its starting port, so a returned number is
  // no proof that the port is free.
  EXPECT_EQ(find_free_port(65530, loopback), 65530);
}

TEST_F(ListenerIntegrationTest, StartRefusesARunningListenerAndReportsBindFailures) {
  const auto port = free_port();
  {
    auto taken = hold(port);
    const auto refused = start(port);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Failed to bind to 127.0.0.1:" + std::to_string(port) + ": Address already in use");
    // A failed bind must leave the slot empty, or the next start would be refused as already
    // running.
    EXPECT_FALSE(state_->servers.http());
  }
  ASSERT_TRUE(start(port));
  const auto again = start(port);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "HTTP server is already running");
  EXPECT_TRUE(answers(port));
}

TEST_F(ListenerIntegrationTest, StopEndsTheListenerAndAStartServesTheSamePortAgain) {
  const auto port = free_port();
  ASSERT_TRUE(start(port));
  ASSERT_TRUE(answers(port));  // leaves a closed connection behind, as booths do
  // Taken before the stop, which empties the slot, so the old server can still be watched until it
  // finishes.
  const auto first = state_->servers.http();
  ASSERT_TRUE(stop_servers(state_->servers));
  // The listening socket is closed by the time the stop returns.
  EXPECT_TRUE(bind_listener(probe_.get_executor(), tcp::endpoint(asio::ip::address_v4::loopback(), port)));
  EXPECT_FALSE(state_->servers.http());
  EXPECT_TRUE(tavrin::testing::wait_for([&] { return first->is_finished(); }));
  const auto second_stop = stop_servers(state_->servers);
  ASSERT_FALSE(second_stop);
  EXPECT_EQ(second_stop.error(), "HTTP server is not running");

  ASSERT_TRUE(start(port));
  EXPECT_TRUE(answers(port));
}

TEST_F(ListenerIntegrationTest, AFinishedEntryIsReplacedByTheNextStart) {
  const auto port = free_port();
  ASSERT_TRUE(start(port));
  const auto first = state_->servers.http();
  // Stopping the server directly goes round stop_servers, which would have cleared the slot.
  first->stop(std::chrono::milliseconds(100));  // the listener ends while its entry stays in the slot
  ASSERT_TRUE(tavrin::testing::wait_for([&] { return first->is_finished(); }));
  ASSERT_TRUE(start(port));
  EXPECT_NE(state_->servers.http(), first);
  EXPECT_TRUE(answers(port));
}

}  // namespace
}  // namespace tavrin::server
