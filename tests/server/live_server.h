#pragma once

#include <gtest/gtest.h>

#include "app/core.h"
#include "queue/db.h"
#include "server/http_server.h"
#include "support/fake_host_facts.h"
#include "support/recording_sink.h"

namespace tavrin::server::testing {

// The real server on 127.0.0.1, on a port the system picks, built by the composition root over a
// fresh in-memory store with one printer that takes every size.
class LiveServer {
 public:
  explicit LiveServer(ServerOptions options = {}) {
    auto db = queue::db::open_in_memory_queue_db();
    EXPECT_TRUE(db);
    db_ = *db;
    auto core = app::Core::create({.host = host_, .store = db_, .io_threads = 2, .blocking_threads = 2});
    EXPECT_TRUE(core) << core.error();
    core_ = std::move(*core);
    state_ = &core_->state();
    state_->set_event_sink(sink_);
    model::ConfiguredPrinter printer;
    printer.id = "id-A";
    printer.system_name = "System A";
    printer.alias = "A";
    state_->printers.set({printer});
    const auto started = core_->start_http_server(0, options, boost::asio::ip::address_v4::loopback());
    EXPECT_TRUE(started) << started.error();
    port_ = state_->servers.http()->port();
  }
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  std::size_t stored_jobs() const { return db_->list_job_rows()->size(); }

  std::shared_ptr<tavrin::testing::FakeHostFacts> host_ = std::make_shared<tavrin::testing::FakeHostFacts>();
  std::shared_ptr<queue::db::QueueDb> db_;
  std::unique_ptr<app::Core> core_;
  state::AppState* state_ = nullptr;
  std::shared_ptr<tavrin::testing::RecordingSink> sink_ = std::make_shared<tavrin::testing::RecordingSink>();

 private:
  std::uint16_t port_ = 0;
};

}  // namespace tavrin::server::testing
