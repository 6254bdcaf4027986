// The composition root: what it builds, the order it runs services in, and a stop that leaves no
// thread behind holding the state.

#include "app/core.h"

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

#include "app/state_builder.h"
#include "server/raw_client.h"
#include "support/fake_host_facts.h"
#include "support/printers.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"
#include "support/test_images.h"
#include "support/wait_for.h"

namespace tavrin::app {
namespace {

using model::JobStatus;
using namespace std::chrono_literals;

// Every printer ready; counts the status queries.
class ReadyBackend final : public printer::PrinterBackend {
 public:
  Result<std::vector<model::SystemPrinter>> enumerate_printers() override {
    return std::vector<model::SystemPrinter>{};
  }
  Result<printer::PrinterStatusInfo> query_printer_status(std::string_view) override {
    ++queries;
    return printer::PrinterStatusInfo{"OK", "OK", true, true, model::PrinterState::Ready};
  }
  Status print_raw(std::string_view, std::string_view, std::span<const std::uint8_t>) override { return {}; }

  // Atomic because the status monitor raises it while the test's thread reads it.
  std::atomic<int> queries{0};
};

// Builds a core over an in-memory store that the fixture also holds, so a test can look at the
// stored jobs without going through the core.
class CoreTest : public ::testing::Test {
 protected:
  // One thread per pool is enough for these tests. The sink and the single printer "A" are put
  // into the state before a test starts any service, so no service runs without them.
  std::unique_ptr<Core> create() {
    auto db = queue::db::open_in_memory_queue_db();
    EXPECT_TRUE(db);
    store_ = *db;
    auto core = Core::create({.host = host_,
                              .store = store_,
                              .printer_manager = std::make_shared<printer::PrinterManager>(backend_),
                              .io_threads = 1,
                              .blocking_threads = 1});
    EXPECT_TRUE(core) << core.error();
    auto made = std::move(*core);
    made->state().set_event_sink(sink_);
    made->state().printers.set({testing::pool_printer("A")});
    return made;
  }

  // Stores one single-copy job and returns its id, by which status_of() finds the row again.
  std::string enqueue(Core& core) {
    auto job = model::PrintJob::create("10.0.0.9", "photo.jpg", 1, model::CutMode::None, std::nullopt);
    auto stored = core.queue().enqueue(job, testing::png_header(1200, 1800));
    EXPECT_TRUE(stored) << stored.error().display();
    return (*stored)[0].id;
  }

  // Reads the row from the store itself, so it works after the core has been stopped as well. An
  // unknown id fails the test; the Pending returned then is only there to have a value.
  JobStatus status_of(const std::string& id) {
    const auto rows = store_->list_job_rows();
    for (const auto& job : rows.value()) {
      if (job.id == id) return job.status;
    }
    ADD_FAILURE() << "no stored job " << id;
    return JobStatus::Pending;
  }

  std::shared_ptr<testing::FakeHostFacts> host_ = std::make_shared<testing::FakeHostFacts>();
  std::shared_ptr<ReadyBackend> backend_ = std::make_shared<ReadyBackend>();
  std::shared_ptr<testing::RecordingSink> sink_ = std::make_shared<testing::RecordingSink>();
  std::shared_ptr<queue::db::QueueDb> store_;
};

TEST_F(CoreTest, RunsEveryServiceAndStopsThemAllForGood) {
  auto core = create();
  std::atomic<int> printed{0};
  core->start_print_worker([&](const queue::PrintRequest&) {
    // Counts the calls of the first worker's callback; the last check uses it to show that the job
    // stored after the stop never got there.
    ++printed;
    return Status();
  });
  // An hour is far longer than the test runs, so the query awaited below must come without waiting
  // this time out.
  core->start_status_monitor(3600s);
  // Port 0 lets the system pick a free port, which is then read back from the running listener.
  ASSERT_TRUE(core->start_http_server(0, {}, boost::asio::ip::address_v4::loopback()));
  const auto port = core->state().servers.http()->port();

  const auto first = enqueue(*core);
  // The worker prints on its own time, so the status is polled instead of read once.
  ASSERT_TRUE(testing::wait_for([&] { return status_of(first) == JobStatus::Completed; }));
  ASSERT_TRUE(testing::wait_for([&] { return backend_->queries.load() > 0; }));
  server::testing::RawClient client(port);
  ASSERT_TRUE(client.send("GET /ping HTTP/1.1\r\nHost: bridge\r\n\r\n"));
  EXPECT_TRUE(client.receive(10s, "\"success\"").data.starts_with("HTTP/1.1 200"));

  core->stop();
  EXPECT_FALSE(core->state().servers.http());
  // The client's constructor connects and throws when nobody accepts, which shows that the port is
  // closed.
  EXPECT_THROW(server::testing::RawClient late(port), std::runtime_error);
  // Nothing runs any more, and nothing starts again.
  core->start_print_worker([](const queue::PrintRequest&) { return Status(); });
  // The stopped core still accepts a job into the store; it just stays Pending, since the worker
  // start above had no effect.
  const auto second = enqueue(*core);
  EXPECT_FALSE(core->start_http_server(0, {}, boost::asio::ip::address_v4::loopback()));
  EXPECT_EQ(status_of(second), JobStatus::Pending);
  EXPECT_EQ(printed.load(), 1);
  core.reset();  // releases the state after the threads: the sanitizer builds watch this
}

TEST_F(CoreTest, SecondWorkerStartDoesNothing) {
  auto core = create();
  core->start_print_worker([](const queue::PrintRequest&) { return Status(); });
  // This callback would fail the jobs it was given, so a single job taken by a second worker would
  // keep the test from seeing all of them Completed.
  core->start_print_worker([](const queue::PrintRequest&) -> Status { return Err{std::string("second worker")}; });
  std::vector<std::string> ids;
  ids.reserve(5);
  // Several jobs give a wrongly started second worker more than one chance to take one.
  for (int i = 0; i < 5; ++i) ids.push_back(enqueue(*core));
  ASSERT_TRUE(testing::wait_for([&] {
    return std::all_of(ids.begin(), ids.end(), [&](const auto& id) { return status_of(id) == JobStatus::Completed; });
  }));
}

TEST_F(CoreTest, DestroyingARunningCoreStopsItsServicesFirst) {
  auto core = create();
  core->start_print_worker([](const queue::PrintRequest&) { return Status(); });
  core->start_status_monitor(1s);
  ASSERT_TRUE(core->start_http_server(0, {}, boost::asio::ip::address_v4::loopback()));
  const auto port = core->state().servers.http()->port();
  // Left open without sending a request, so the destruction below has to cope with a connected,
  // silent client.
  server::testing::RawClient open_connection(port);
  // Nobody waits for this job: it may be waiting, printing or done when the core goes.
  enqueue(*core);
  // There is no stop() before it, so the destructor alone has to end the worker, the monitor and
  // the server.
  core.reset();
  EXPECT_THROW(server::testing::RawClient late(port), std::runtime_error);
}

TEST_F(CoreTest, TheStateIsNamedAfterTheHostAndTheStatusAsksTheHost) {
  // The host's facts are set before create(), because the service name is taken from the host
  // while the state is built.
  host_->name = "BOOTH-7";
  host_->ip = "198.51.100.7";
  auto core = create();
  EXPECT_EQ(core->state().settings.copy().mdns_service_name, "BOOTH-7");
  const auto status = core->state().build_server_status(core->host());
  EXPECT_EQ(status.computer_name, "BOOTH-7");
  EXPECT_EQ(status.ip, "198.51.100.7");
}

TEST(StoreOpening, AStoreThatCannotBeOpenedFallsBackToMemory) {
  testing::TempDir dir;
  const struct {
    const char* name;
    std::string path;
    bool kept;  // a second opening finds the job: a file, not memory
  } cases[] = {
      {"usable path", (dir / "queue.db").string(), true},
      {"a folder is no database file", dir.path().string(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeHostFacts host;
    host.variables["TAVRIN_QUEUE_DB_PATH"] = c.path;
    auto store = open_queue_store(host);
    ASSERT_TRUE(store) << store.error();
    auto job = model::PrintJob::create("10.0.0.9", "photo.jpg", 1, model::CutMode::None, std::nullopt);
    ASSERT_TRUE((*store)->insert_job(job, std::vector<std::uint8_t>{1}));
    // The first store is still open here. Both openings of a usable path reach the same file and
    // see its one job, whereas each fallback to memory starts out empty, hence 1 row against 0.
    auto again = open_queue_store(host);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ((*again)->list_job_rows().value().size(), c.kept ? 1u : 0u);
  }
}

}  // namespace
}  // namespace tavrin::app
