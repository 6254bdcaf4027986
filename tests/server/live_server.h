/*
 * Starts a complete server for tests that talk to it over a real socket. The constructor opens the
 * store, builds the core on it, attaches the recording sink and the printer, and only then
 * listens, so the first request already finds them in place. Tests build addresses with url() and
 * inspect results through the public members, which share the store and state the server works on.
 */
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
    auto opened = queue::db::open_in_memory_queue_db();
    EXPECT_TRUE(opened);
    db = *opened;
    auto created = app::Core::create({.host = host, .store = db, .io_threads = 2, .blocking_threads = 2});
    EXPECT_TRUE(created) << created.error();
    core = std::move(*created);
    state = &core->state();
    state->set_event_sink(sink);
    model::ConfiguredPrinter printer;
    printer.id = "id-A";
    printer.system_name = "System A";
    printer.alias = "A";
    state->printers.set({printer});
    const auto started = core->start_http_server(0, options, boost::asio::ip::address_v4::loopback());
    EXPECT_TRUE(started) << started.error();
    // Port 0 was requested, so the real number is known only once the listener is bound.
    port_ = state->servers.http()->port();
  }
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;
  ~LiveServer() = default;

  std::uint16_t port() const { return port_; }
  // The path is appended as given and must bring its own leading slash.
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  std::size_t stored_jobs() const { return db->list_job_rows()->size(); }

  std::shared_ptr<tavrin::testing::FakeHostFacts> host = std::make_shared<tavrin::testing::FakeHostFacts>();
  std::shared_ptr<queue::db::QueueDb> db;
  // Declared after host and db, so it is destroyed before this object lets go of them.
  std::unique_ptr<app::Core> core;
  // Borrowed from core and not owned.
  state::AppState* state = nullptr;
  std::shared_ptr<tavrin::testing::RecordingSink> sink = std::make_shared<tavrin::testing::RecordingSink>();

 private:
  std::uint16_t port_ = 0;
};

}  // namespace tavrin::server::testing
