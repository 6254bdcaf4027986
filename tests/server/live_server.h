#pragma once

#include <gtest/gtest.h>

#include "queue/app_state_builder.h"
#include "queue/db.h"
#include "queue/queue.h"
#include "server/http_server.h"
#include "server/runtime.h"
#include "support/fake_host_facts.h"
#include "support/recording_sink.h"

namespace tavrin::server::testing {

// The real server on 127.0.0.1, on a port the system picks, over a fresh in-memory store with one
// printer that takes every size.
class LiveServer {
 public:
  explicit LiveServer(ServerOptions options = {}) : options_(options) {
    auto db = queue::db::open_in_memory_queue_db();
    EXPECT_TRUE(db);
    db_ = *db;
    state_ = queue::build_app_state(db_, nullptr, *host_);
    state_->set_event_sink(sink_);
    model::ConfiguredPrinter printer;
    printer.id = "id-A";
    printer.system_name = "System A";
    printer.alias = "A";
    state_->printers.set({printer});
    const auto started = start_http_server(state_->servers, state_, host_, 0, context());
    EXPECT_TRUE(started) << started.error();
    port_ = state_->servers.http()->port();
  }
  ~LiveServer() {
    static_cast<void>(stop_servers(state_->servers));
    runtime_.stop();
  }
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  ServerContext context() {
    return ServerContext{runtime_.executors(), options_, boost::asio::ip::address_v4::loopback()};
  }
  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  std::size_t stored_jobs() const { return db_->list_job_rows()->size(); }

  std::shared_ptr<queue::db::QueueDb> db_;
  std::shared_ptr<tavrin::testing::FakeHostFacts> host_ = std::make_shared<tavrin::testing::FakeHostFacts>();
  std::shared_ptr<state::AppState> state_;
  std::shared_ptr<tavrin::testing::RecordingSink> sink_ = std::make_shared<tavrin::testing::RecordingSink>();

 private:
  ServerOptions options_;
  Runtime runtime_{2, 2};
  std::uint16_t port_ = 0;
};

}  // namespace tavrin::server::testing
