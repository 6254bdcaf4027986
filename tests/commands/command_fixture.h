#pragma once

// Commands called the way the window calls them, through the dispatcher, over a core built on a
// temporary store file, the spooler and the mDNS daemon in memory, and listeners on loopback.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/core.h"
#include "app/print_execution.h"
#include "commands/command_dispatcher.h"
#include "platform/process_runner.h"
#include "printer/spooler_backend.h"
#include "queue/sqlite.h"
#include "server/http_server.h"
#include "support/fake_host_facts.h"
#include "support/fake_mdns_daemon.h"
#include "support/recording_sink.h"
#include "support/spool_api_fake.h"
#include "support/temp_dir.h"

namespace tavrin::commands::testing {

using namespace std::chrono_literals;
using model::Json;
inline const auto Loopback = boost::asio::ip::address_v4::loopback();

// No certificate service: no test here starts the HTTPS task.
class NoFetch final : public platform::HttpFetch {
 public:
  Result<platform::HttpGetResponse, platform::HttpFetchError> get(
      const platform::HttpGetRequest& /*request*/) const override {
    return Err{platform::HttpFetchError{platform::HttpFetchError::Stage::Send, "no network in tests"}};
  }
};

// What one call answered and on which thread.
struct Answer {
  Result<Json> result;
  std::thread::id thread;
};

class CommandTest : public ::testing::Test {
 protected:
  CommandTest() { build(std::make_shared<printer::SpoolerPrinterBackend>(spool_)); }

  // Rebuilds the core over another printer backend.
  void build(std::shared_ptr<printer::PrinterBackend> backend) {
    dispatcher_.reset();
    services_.reset();
    core_.reset();
    auto store = queue::db::open_queue_db_at(dir_ / "queue.db");
    ASSERT_TRUE(store) << store.error().display();
    host_->folder = dir_.path();
    auto core = app::Core::create({.host = host_,
                                   .store = *store,
                                   .printer_manager = std::make_shared<printer::PrinterManager>(std::move(backend)),
                                   .clock = [this] { return started_ + advanced_.load(); },
                                   .mdns_daemon = daemons_.starter(),
                                   .http_fetch = std::make_shared<NoFetch>(),
                                   .io_threads = 1,
                                   .blocking_threads = 1});
    ASSERT_TRUE(core) << core.error();
    core_ = std::move(*core);
    core_->state().set_event_sink(sink_);
    services_ = std::make_unique<CommandServices>(CommandServices{.core = *core_, .bind_address = Loopback});
    dispatcher_ = std::make_unique<CommandDispatcher>(*services_);
  }

  // Prints run with the real process runner, their program folder, working folder and temporary
  // folder all inside the test's folder (so no spooler program is found unless a test puts one there).
  void use_print_host_in_test_folder() {
    for (const auto* folder : {"app", "cwd", "tmp"}) std::filesystem::create_directories(dir_ / folder);
    auto host = std::make_shared<app::PrintHost>();
    host->runner = platform::make_posix_process_runner();
    host->executable_dir = dir_ / "app";
    host->working_dir = dir_ / "cwd";
    host->temp_dir = dir_ / "tmp";
    services_->print_host = host;
  }

  void TearDown() override {
    dispatcher_.reset();
    if (core_) core_->stop();
  }

  // One call, waited for; fails the test when no answer comes.
  Answer call_on(std::string_view name, std::string_view args = "{}") {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    dispatcher_->dispatch(name, args, [promise](Result<Json> result) {
      promise->set_value(Answer{std::move(result), std::this_thread::get_id()});
    });
    if (future.wait_for(30s) != std::future_status::ready) {
      ADD_FAILURE() << "no answer to " << name;
      return Answer{Err{std::string("no answer")}, {}};
    }
    return future.get();
  }
  Result<Json> call(std::string_view name, std::string_view args = "{}") { return call_on(name, args).result; }

  // A port nothing listens on now.
  std::uint16_t free_port() {
    auto probe = server::bind_listener(core_->executors().io, {Loopback, 0});
    EXPECT_TRUE(probe);
    return probe->local_endpoint().port();
  }

  // A second connection to the store file, to take a table away from under the program.
  void break_table(const std::string& table) {
    auto connection = queue::sqlite::Connection::open((dir_ / "queue.db").string());
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->execute("DROP TABLE " + table));
  }

  state::AppState& state() { return core_->state(); }
  queue::db::QueueDb& store() { return *core_->store(); }

  // The state's steady clock: moved on by the test only.
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::atomic<std::chrono::steady_clock::duration> advanced_{};

  ::tavrin::testing::TempDir dir_;
  std::shared_ptr<::tavrin::testing::FakeHostFacts> host_ = std::make_shared<::tavrin::testing::FakeHostFacts>();
  std::shared_ptr<::tavrin::testing::FakeSpoolApi> spool_ = std::make_shared<::tavrin::testing::FakeSpoolApi>();
  ::tavrin::testing::FakeMdnsDaemons daemons_;
  std::shared_ptr<::tavrin::testing::RecordingSink> sink_ = std::make_shared<::tavrin::testing::RecordingSink>();
  std::unique_ptr<app::Core> core_;
  std::unique_ptr<CommandServices> services_;
  std::unique_ptr<CommandDispatcher> dispatcher_;
};

}  // namespace tavrin::commands::testing
