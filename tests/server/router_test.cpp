/*
 * Checks what the router decides around its handlers: which client it records, how it refuses a
 * path or method, what counts as the same route, and how OPTIONS is answered. The tests walk
 * tables of requests through send and compare the response, then the client count or the activity
 * messages. Those two pile up in the state and sink, so a loop that checks them per case calls
 * reset_state first.
 */
#include <gtest/gtest.h>

#include "router_fixture.h"

namespace tavrin::server {
namespace {

using testing::header_of;
using testing::TestRequest;

class RouterTest : public testing::RouterFixture {};

TEST_F(RouterTest, TracksTheClientFromForwardedHeadersElseThePeer) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    bool has_peer;
    // nullopt means that no client at all is recorded, not that a default is used.
    std::optional<std::string> client;
  } cases[] = {
      {"first forwarded item",
       {{"X-Forwarded-For", "10.0.0.7, 192.168.1.1"}, {"x-real-ip", "10.0.0.8"}},
       true,
       "10.0.0.7"},
      {"forwarded item trimmed", {{"x-forwarded-for", " 10.0.0.7 "}}, true, "10.0.0.7"},
      {"forwarded word", {{"x-forwarded-for", "lobby"}}, true, "lobby"},
      {"empty first item", {{"x-forwarded-for", ", 10.0.0.7"}, {"x-real-ip", "10.0.0.8"}}, true, std::nullopt},
      {"empty forwarded", {{"x-forwarded-for", ""}, {"x-real-ip", "10.0.0.8"}}, true, std::nullopt},
      {"forwarded byte above 0x7E",
       {{"x-forwarded-for", "10.0.0.7\xC3\xA9"}, {"x-real-ip", "10.0.0.8"}},
       true,
       "10.0.0.8"},
      {"forwarded control byte", {{"x-forwarded-for", "10.0.0.7\x01"}}, true, "192.168.1.23"},
      {"real ip trimmed", {{"x-real-ip", "  10.0.0.9\t"}}, true, "10.0.0.9"},
      {"real ip blank", {{"x-real-ip", "   "}}, true, std::nullopt},
      {"peer", {}, true, "192.168.1.23"},
      {"no peer", {}, false, "127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    TestRequest request{.headers = c.headers};
    if (!c.has_peer) request.peer.reset();
    EXPECT_EQ(send(request).result(), http::status::ok);
    if (c.client) {
      // Comparing the whole list also proves that the request raised exactly one activity entry.
      EXPECT_EQ(activity_messages(), std::vector<std::string>{"Tablet station connected: " + *c.client});
    } else {
      EXPECT_EQ(state_->connected_clients_count(), 0u);
    }
  }
}

// A path must match exactly to be known, so "/ping/" is a 404, while a known path with the wrong
// method is a 405 whose allow header lists the right ones. HEAD goes along with GET only: on the
// POST route /print_with_file it is refused.
TEST_F(RouterTest, UnknownPathsAndWrongMethodsAnswerEmptyWithTheCommonHeaders) {
  const struct {
    http::verb method;
    const char* target;
    http::status status;
    const char* allow;
  } cases[] = {
      {http::verb::get, "/nowhere", http::status::not_found, ""},
      {http::verb::get, "/ping/", http::status::not_found, ""},
      {http::verb::get, "/print", http::status::method_not_allowed, "POST"},
      {http::verb::head, "/print_with_file", http::status::method_not_allowed, "POST"},
      {http::verb::post, "/ping", http::status::method_not_allowed, "GET,HEAD"},
      {http::verb::delete_, "/api/queue", http::status::method_not_allowed, "GET,HEAD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    reset_state();
    const auto response = send({.method = c.method, .target = c.target});
    EXPECT_EQ(response.result(), c.status);
    EXPECT_EQ(response.body(), "");
    EXPECT_EQ(header_of(response, "allow"), c.allow);
    EXPECT_EQ(header_of(response, "access-control-allow-origin"), "*");
    EXPECT_EQ(header_of(response, "access-control-expose-headers"), "*");
    EXPECT_EQ(header_of(response, "vary"), "origin, access-control-request-method, access-control-request-headers");
    EXPECT_EQ(header_of(response, "access-control-allow-private-network"), "true");
    // A refused request still counts its sender, here the default peer of TestRequest.
    EXPECT_EQ(state_->connected_clients_count(), 1u);
  }
}

TEST_F(RouterTest, RoutesMatchThePathWithoutItsQueryAndHeadGetsTheGetAnswer) {
  for (auto method : {http::verb::get, http::verb::head}) {
    for (const char* target : {"/ping?booth=3", "/api/ping", "http://bridge.local:47821/ping"}) {
      SCOPED_TRACE(target);
      const auto response = send({.method = method, .target = target});
      EXPECT_EQ(response.result(), http::status::ok);
      // At this level HEAD carries the full GET body; what would be written to a connection is not
      // seen here.
      EXPECT_EQ(response.body(), R"({"success":true,"status":"success"})");
    }
  }
}

// "/nowhere" gets the same 200 as "/print", so the answer cannot depend on a route being found.
// The forwarded address would name a client on an ordinary request, which makes the zero count
// below meaningful.
TEST_F(RouterTest, OptionsIsAnsweredByTheCorsLayerAndRecordsNoClient) {
  for (const char* target : {"/print", "/nowhere"}) {
    SCOPED_TRACE(target);
    const auto response = send({.method = http::verb::options,
                                .target = target,
                                .headers = {{"origin", "http://booth.example"},
                                            {"access-control-request-method", "POST"},
                                            {"x-forwarded-for", "10.0.0.7"}}});
    EXPECT_EQ(response.result(), http::status::ok);
    EXPECT_EQ(response.body(), "");
    EXPECT_EQ(header_of(response, "access-control-allow-origin"), "*");
    EXPECT_EQ(header_of(response, "access-control-allow-methods"), "*");
    EXPECT_EQ(header_of(response, "access-control-allow-headers"), "*");
    EXPECT_EQ(header_of(response, "vary"), "origin, access-control-request-method, access-control-request-headers");
    EXPECT_EQ(header_of(response, "access-control-allow-private-network"), "true");
    // Ordinary answers carry "*" in this header; the answer to OPTIONS leaves it out.
    EXPECT_EQ(header_of(response, "access-control-expose-headers"), "");
  }
  // Checked once after the loop: nothing is reset between the targets, so the zero covers both
  // requests.
  EXPECT_EQ(state_->connected_clients_count(), 0u);
  EXPECT_TRUE(sink_->events().empty());
}

}  // namespace
}  // namespace tavrin::server
