/*
 * Lets a test hand the router a request as plain values and read the answer, with no socket in
 * between. reset_state builds the database, the state, the sink and the router in that order,
 * since the later ones are made from or attached to the earlier. send then runs the router's
 * coroutine on the runtime's executor and blocks until it has answered. Tests judge the outcome by
 * the response, by state_ and by the events kept in sink_.
 */
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "fake_body.h"
#include "queue/app_state_builder.h"
#include "queue/db.h"
#include "queue/queue.h"
#include "server/router.h"
#include "server/runtime.h"
#include "support/printers.h"
#include "support/recording_sink.h"

namespace tavrin::server::testing {

namespace http = boost::beast::http;

struct TestRequest {
  http::verb method = http::verb::get;
  std::string target = "/ping";
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  std::optional<boost::asio::ip::tcp::endpoint> peer =
      boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("192.168.1.23"), 50123);
  std::size_t piece = 1 << 16;
  std::optional<std::string> body_failure{};
};

// A router over a fresh in-memory state with a recording sink, answering requests without a
// network: what the router and the handlers decide, apart from the connection.
class RouterFixture : public ::testing::Test {
 protected:
  // runtime_ is declared last yet already built when this body runs, so reset_state can use its
  // executors.
  RouterFixture() { reset_state(); }
  // Runs before the members are destroyed, so the runtime stops while the state and the router
  // still exist.
  void TearDown() override { runtime_.stop(); }

  void reset_state() {
    auto db = queue::db::open_in_memory_queue_db();
    EXPECT_TRUE(db);
    db_ = *db;
    state_ = queue::build_app_state(db_, nullptr);
    sink_ = std::make_shared<tavrin::testing::RecordingSink>();
    state_->set_event_sink(sink_);
    router_ = router::create_router(state_, runtime_.executors());
  }

  Response send(const TestRequest& sent) {
    RequestHeader header;
    header.method(sent.method);
    header.target(sent.target);
    header.version(11);
    // insert adds a field even if the name is already there, so a test can send one header twice.
    for (const auto& [name, value] : sent.headers) header.insert(name, value);
    FakeBody body(sent.body, sent.piece, sent.body_failure);
    Request request{header, sent.peer, body};
    // get() blocks until the coroutine ends, which keeps the local header and body alive for it,
    // and rethrows what the handler threw.
    return boost::asio::co_spawn(runtime_.executors().io, router_->handle(request), boost::asio::use_future).get();
  }

  // The messages of the activity entries raised so far.
  std::vector<std::string> activity_messages() const {
    std::vector<std::string> messages;
    for (const auto& event : sink_->events()) {
      if (event.name == "activity-log") messages.push_back(event.payload["message"].get<std::string>());
    }
    return messages;
  }

  static model::ConfiguredPrinter printer(std::string alias, std::string paper_size = "Auto") {
    return tavrin::testing::pool_printer(std::move(alias), std::move(paper_size));
  }

  std::shared_ptr<queue::db::QueueDb> db_;
  std::shared_ptr<state::AppState> state_;
  std::shared_ptr<tavrin::testing::RecordingSink> sink_;
  std::shared_ptr<router::Router> router_;
  Runtime runtime_{1, 1};
};

// An absent field reads as "", so comparing with "" is how a test asks that a header was not sent.
inline std::string header_of(const Response& response, std::string_view name) { return std::string(response[name]); }

}  // namespace tavrin::server::testing
