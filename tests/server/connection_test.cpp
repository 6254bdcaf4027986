#include <algorithm>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "fake_body.h"
#include "live_server.h"
#include "raw_client.h"
#include "support/wait_for.h"

namespace tavrin::server {
namespace {

using namespace std::chrono_literals;
using testing::RawClient;

ServerOptions quick_options() {
  ServerOptions options;
  options.idle_timeout = 300ms;
  options.header_timeout = 300ms;
  options.body_read_timeout = 300ms;
  options.linger_timeout = 200ms;
  options.body_limit = 1000;
  return options;
}

std::string upload_request(std::string_view body, bool chunked, std::string_view extra_headers = {}) {
  std::string request = "POST /print HTTP/1.1\r\nHost: bridge\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n";
  request += extra_headers;
  if (chunked) {
    request += "Transfer-Encoding: chunked\r\n\r\n";
    // Chunks of 100 bytes: the limit is met inside the body, not at a chunk edge.
    for (std::size_t at = 0; at < body.size(); at += 100) {
      const auto piece = body.substr(at, 100);
      char size[16];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      request += size + std::string(piece) + "\r\n";
    }
    request += "0\r\n\r\n";
  } else {
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
  }
  return request;
}

class ConnectionTest : public ::testing::Test {
 protected:
  testing::LiveServer server_{quick_options()};
};

TEST_F(ConnectionTest, KeptAliveConnectionServesPipelinedRequests) {
  RawClient client(server_.port());
  client.send("GET /ping HTTP/1.1\r\nHost: b\r\n\r\nGET /api/ping HTTP/1.1\r\nHost: b\r\n\r\n");
  // Both answers come on the one connection, which then stays open until the idle time-out.
  const auto started = std::chrono::steady_clock::now();
  const auto received = client.receive(5s);
  const auto first = received.data.find("HTTP/1.1 200 OK");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(received.data.find("HTTP/1.1 200 OK", first + 1), std::string::npos);
  EXPECT_EQ(received.data.find("Connection: close"), std::string::npos);
  EXPECT_TRUE(received.closed);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
}

TEST_F(ConnectionTest, SilentOrSlowClientsAreCutOffByTheirTimeOuts) {
  // An idle connection, a header that never ends, and a header that trickles in a byte at a time.
  RawClient idle(server_.port());
  RawClient unfinished(server_.port());
  unfinished.send("GET /ping HTTP/1.1\r\nHost: b\r\n");
  RawClient trickle(server_.port());
  boost::asio::io_context io;
  boost::asio::steady_timer pace(io);
  std::size_t sent = 0;
  const std::string header = "GET /ping HTTP/1.1\r\nX-Slow: " + std::string(100, 's') + "\r\n\r\n";
  std::function<void()> next = [&] {
    if (sent == header.size() || !trickle.send(header.substr(sent++, 1))) return;
    pace.expires_after(50ms);
    pace.async_wait([&](const boost::system::error_code&) { next(); });
  };
  next();
  io.run_for(2s);
  // The header time-out (300 ms) lets through about six bytes before the cut; twenty (a second)
  // leaves room for a slow machine.
  EXPECT_LT(sent, 20u);
  for (auto* client : {&idle, &unfinished, &trickle}) {
    const auto received = client->receive(2s);
    EXPECT_TRUE(received.closed);
    EXPECT_EQ(received.data, "");
  }
}

TEST_F(ConnectionTest, OversizedHeaderIsRefusedWith431) {
  RawClient client(server_.port());
  client.send("GET /ping HTTP/1.1\r\nX-Big: " + std::string(20'000, 'b') + "\r\n\r\n");
  const auto received = client.receive(2s);
  EXPECT_EQ(received.data.rfind("HTTP/1.1 431", 0), 0u) << received.data;
  EXPECT_TRUE(received.closed);
}

TEST_F(ConnectionTest, BodyLimitCountsTheBytesReadAndTheConnectionClosesAfterTheAnswer) {
  const std::string photo_then_more =
      testing::form_body({testing::file_part("file", "p.jpg", "IMG"), testing::field("pad", std::string(1200, 'x'))});
  const std::string photo_past_limit =
      testing::form_body({testing::file_part("file", "p.jpg", std::string(1200, 'x'))});
  const struct {
    const char* name;
    std::string body;
    bool chunked;
    const char* status;
  } cases[] = {
      {"photo before the limit, chunked", photo_then_more, true, "HTTP/1.1 200"},
      {"photo before the limit, with a length", photo_then_more, false, "HTTP/1.1 200"},
      {"photo past the limit, chunked", photo_past_limit, true, "HTTP/1.1 400"},
      {"photo past the limit, with a length", photo_past_limit, false, "HTTP/1.1 400"},
  };
  std::size_t queued = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server_.port());
    client.send(upload_request(c.body, c.chunked));
    const auto received = client.receive(2s);
    EXPECT_EQ(received.data.rfind(c.status, 0), 0u) << received.data;
    EXPECT_NE(received.data.find("Connection: close"), std::string::npos);
    EXPECT_TRUE(received.closed);
    if (std::string_view(c.status) == "HTTP/1.1 200") ++queued;
    EXPECT_EQ(server_.stored_jobs(), queued);
  }
}

TEST(ConnectionLimits, EndlessChunkLineClosesTheConnectionLongBeforeItsTimeOut) {
  testing::LiveServer server;  // default time-outs: 30 s per body read
  RawClient client(server.port());
  ASSERT_TRUE(
      client.send("POST /print HTTP/1.1\r\nHost: bridge\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
                  "Transfer-Encoding: chunked\r\n\r\n10;ext="));
  // Chunk-size lines and their extensions are not body bytes: they must not pile up unbounded.
  const std::string flood(1 << 20, 'a');
  bool taken = true;
  for (int i = 0; i < 64 && taken; ++i) taken = client.send(flood);
  const auto received = client.receive(5s);
  EXPECT_TRUE(!taken || received.closed);
  EXPECT_EQ(server.stored_jobs(), 0u);
}

TEST_F(ConnectionTest, AnswerThatLeavesTheBodyUnreadClosesTheConnection) {
  RawClient client(server_.port());
  client.send("GET /ping HTTP/1.1\r\nContent-Length: 10\r\n\r\nGET /ping HTTP/1.1\r\n\r\nGET /ping HTTP/1.1\r\n\r\n");
  const auto received = client.receive(2s);
  EXPECT_EQ(received.data.rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_EQ(received.data.find("HTTP/1.1", 1), std::string::npos);
  EXPECT_TRUE(received.closed);
}

TEST_F(ConnectionTest, ExpectContinueIsAnsweredOnceTheHandlerReads) {
  const auto body = testing::form_body({testing::file_part("file", "p.jpg", "IMG")});
  const auto request = upload_request(body, false, "Expect: 100-continue\r\n");
  const auto header_end = request.find("\r\n\r\n") + 4;
  RawClient client(server_.port());
  client.send(request.substr(0, header_end));
  EXPECT_EQ(client.receive(2s, "\r\n\r\n").data, "HTTP/1.1 100 Continue\r\n\r\n");
  client.send(request.substr(header_end));
  EXPECT_EQ(client.receive(2s, "}").data.rfind("HTTP/1.1 200 OK", 0), 0u);
}

TEST_F(ConnectionTest, StopLetsTheExchangeInProgressFinishAndClosesIdleConnections) {
  // Idle connections outlast the test unless the stop closes them.
  ServerOptions options = quick_options();
  options.idle_timeout = 60s;
  testing::LiveServer server(options);
  const auto request = upload_request(testing::form_body({testing::file_part("file", "p.jpg", "IMG")}), false);
  RawClient idle(server.port());
  RawClient busy(server.port());
  busy.send(request.substr(0, request.size() - 10));
  // Connections are accepted in order: the idle one is in before the busy one reaches the router.
  ASSERT_TRUE(tavrin::testing::wait_for([&] { return server.state->connected_clients_count() == 1; }));

  const auto handle = server.state->servers.http();
  ASSERT_TRUE(stop_servers(server.state->servers));
  EXPECT_TRUE(idle.receive(1s).closed);
  EXPECT_FALSE(handle->is_finished());
  EXPECT_THROW(RawClient late(server.port()), std::runtime_error);

  busy.send(request.substr(request.size() - 10));
  const auto received = busy.receive(2s);
  EXPECT_EQ(received.data.rfind("HTTP/1.1 200 OK", 0), 0u);
  EXPECT_NE(received.data.find("Connection: close"), std::string::npos);
  EXPECT_TRUE(received.closed);
  EXPECT_TRUE(tavrin::testing::wait_for([&] { return handle->is_finished(); }));
}

TEST_F(ConnectionTest, GracePeriodEndsConnectionsThatDoNotFinish) {
  ServerOptions patient = quick_options();
  patient.idle_timeout = 60s;
  patient.header_timeout = 60s;
  testing::LiveServer server(patient);
  RawClient stalled(server.port());
  // The start of a second request comes with the first, so once the first is answered the
  // connection is accepted and stuck in reading a header that never ends: neither its time-out
  // nor the stop's close of idle connections ends it, only the close at the end of the grace.
  stalled.send("GET /ping HTTP/1.1\r\nHost: b\r\n\r\nGET /ping HTTP/1.1\r\n");
  ASSERT_EQ(stalled.receive(2s, "}").data.rfind("HTTP/1.1 200 OK", 0), 0u);
  const auto handle = server.state->servers.http();
  handle->stop(200ms);
  const auto received = stalled.receive(5s);
  EXPECT_TRUE(received.closed);
  EXPECT_TRUE(tavrin::testing::wait_for([&] { return handle->is_finished(); }, 2s));
}

}  // namespace
}  // namespace tavrin::server

namespace tavrin::server {
namespace {

TEST(ConnectionCap, AtTheCapTheLongestIdleMakesRoomElseTheNewcomerIsTurnedAway) {
  ServerOptions options;
  options.max_connections = 3;
  testing::LiveServer server(options);
  const std::string ping = "GET /ping HTTP/1.1\r\nHost: b\r\n\r\n";
  {
    // Three kept-alive connections, idle since their answers, oldest first.
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 3; ++i) {
      idle.push_back(std::make_unique<RawClient>(server.port()));
      idle.back()->send(ping);
      ASSERT_NE(idle.back()->receive(5s, "}").data.find("200 OK"), std::string::npos);
    }
    RawClient newcomer(server.port());
    newcomer.send(ping);
    EXPECT_NE(newcomer.receive(5s, "}").data.find("200 OK"), std::string::npos);
    // One of the idle three made room: the first, unless the server had not yet gone back to
    // waiting on it when the newcomer came (its client can have the answer before that, and a
    // loaded machine can hold the server's thread in between), so any one of them is accepted.
    const auto one_closed = tavrin::testing::wait_for([&] {
      return std::any_of(idle.begin(), idle.end(), [](const auto& client) { return client->receive(20ms).closed; });
    });
    EXPECT_TRUE(one_closed);
  }
  ASSERT_TRUE(tavrin::testing::wait_for([&] { return server.state->connected_clients_count() == 1; }));

  // Three uploads in progress: none of them is idle, so a fourth connection is closed unserved.
  // Each upload's head is read before the next connects: until then a fresh connection counts as
  // idle and may itself be the one that makes room.
  std::vector<std::unique_ptr<RawClient>> busy;
  for (std::size_t i = 0; i < 3; ++i) {
    busy.push_back(std::make_unique<RawClient>(server.port()));
    busy.back()->send("POST /print HTTP/1.1\r\nHost: b\r\nX-Forwarded-For: 10.1.1." + std::to_string(i) +
                      "\r\nContent-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: 1000\r\n\r\n--XyZ");
    ASSERT_TRUE(tavrin::testing::wait_for([&] { return server.state->connected_clients_count() == i + 2; }));
  }
  RawClient turned_away(server.port());
  turned_away.send(ping);
  const auto received = turned_away.receive(5s);
  EXPECT_TRUE(received.closed);
  EXPECT_EQ(received.data, "");
}

TEST(ClientAddress, AnUploadsAddressComesFromItsHeadNotFromTrailers) {
  testing::LiveServer server;
  const auto body = testing::form_body({testing::file_part("file", "p.jpg", "IMG")});
  std::string request =
      "POST /print HTTP/1.1\r\nHost: b\r\nTrailer: X-Forwarded-For\r\n"
      "Content-Type: multipart/form-data; boundary=XyZ\r\nTransfer-Encoding: chunked\r\n\r\n";
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", body.size());
  request += size + body + "\r\n0\r\nX-Forwarded-For: 6.6.6.6\r\n\r\n";
  RawClient client(server.port());
  client.send(request);
  ASSERT_NE(client.receive(5s, "}").data.find("200 OK"), std::string::npos);
  const auto rows = server.db->list_job_rows();
  ASSERT_TRUE(rows && rows->size() == 1);
  // The head named no address, so the peer's stands; the trailer came after it.
  EXPECT_EQ(rows->front().client_ip, "127.0.0.1");
}

}  // namespace
}  // namespace tavrin::server
