// The bridge killed and started again: no upload it answered is lost, a print cut short is made
// again, and a restart keeps the port, the printers, the settings and the job history.

#include <csignal>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "e2e/e2e_test.h"
#include "support/wait_for.h"

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;
using model::RoutingStrategy;

std::uint32_t mark_of(const nlohmann::json& job) {
  const auto name = job.at("filename").get<std::string>();  // "photo-<mark>.jpg"
  return static_cast<std::uint32_t>(std::stoul(name.substr(6)));
}

class CrashRestartTest : public E2eTest {};

TEST_F(CrashRestartTest, KilledAmidUploadsEveryAnsweredOnePrintsAfterRestartAndTheCutShortOneAgain) {
  if (!session().owns_scheduler()) GTEST_SKIP() << "cupsd was running before the tests; only ours is paused";
  const pid_t scheduler = *session().scheduler_pid();
  const std::vector<std::string> aliases = {"A", "B"};
  ASSERT_TRUE(bridge_.seed(make_pool(aliases), settings(RoutingStrategy::RoundRobin, 86400)));
  ASSERT_TRUE(bridge_.start());

  constexpr std::uint32_t Uploads = PhotoMarks;
  constexpr std::uint32_t Clients = 8;
  constexpr std::uint32_t BeforePause = 24;
  constexpr std::uint32_t BeforeKill = 48;
  std::vector<std::filesystem::path> photos;
  for (std::uint32_t mark = 0; mark < Uploads; ++mark) photos.push_back(write_photo(photos_.path(), mark, 1200, 1800));

  // The clients take the next photo while the gate lets them; the gate closes once BeforePause
  // have been taken, so that the spooler can be paused before the rest go out.
  std::atomic<std::uint32_t> next{0};
  std::atomic<std::uint32_t> limit{BeforePause};
  std::atomic<std::uint32_t> finished{0};
  std::mutex answers_mutex;
  std::set<std::uint32_t> answered_ok;
  std::vector<std::jthread> clients;
  for (std::uint32_t c = 0; c < Clients; ++c) {
    clients.emplace_back([&] {
      while (true) {
        // Claims the next photo below the gate; waits at the gate while it is closed.
        std::uint32_t mark = next.load();
        if (mark >= Uploads) return;
        if (mark >= limit.load()) {
          if (!wait_for([&] { return next.load() < limit.load(); }, 120s)) return;
          continue;
        }
        if (!next.compare_exchange_weak(mark, mark + 1)) continue;
        const auto answer = bridge_.upload(photos[mark]);
        if (answer.status == 200) {
          std::lock_guard lock(answers_mutex);
          answered_ok.insert(mark);
        }
        ++finished;
      }
    });
  }

  ASSERT_TRUE(wait_for([&] { return finished.load() >= BeforePause; }, 120s));
  // The spooler paused: the job the worker takes next stays in the middle of its print.
  ASSERT_EQ(::kill(scheduler, SIGSTOP), 0);
  std::optional<nlohmann::json> cut_short;
  const bool caught = wait_for(
      [&] {
        for (const auto& job : bridge_.jobs().value_or(std::vector<nlohmann::json>{})) {
          if (job.value("status", "") == "spooling") cut_short = job;
        }
        return cut_short.has_value();
      },
      120s);
  if (caught) {
    // Nothing moves now (the worker waits on the spooler, the clients at the gate): the status
    // counts exactly the jobs that the queue lists as not yet printed.
    std::size_t undone = 0;
    for (const auto& job : bridge_.jobs().value_or(std::vector<nlohmann::json>{})) {
      const auto status = job.value("status", "");
      undone += (status == "pending" || status == "spooling") ? 1U : 0U;
    }
    EXPECT_GE(undone, 1U);
    EXPECT_EQ(bridge_.get("/api/status").json().value("queue_length", std::size_t{0}), undone);
  }
  // Let more go out than are awaited before the kill, so that some are on their way when it
  // comes, and the rest only after it: the kill falls amid the uploads whatever the timing.
  limit = BeforeKill + Clients;
  const bool amid = wait_for([&] { return finished.load() >= BeforeKill; }, 120s);
  bridge_.kill();
  limit = Uploads;
  ::kill(scheduler, SIGCONT);
  clients.clear();
  ASSERT_TRUE(caught) << bridge_.log_text();
  ASSERT_TRUE(amid);
  EXPECT_GE(answered_ok.size(), BeforeKill - Clients);
  EXPECT_LT(answered_ok.size(), std::size_t{Uploads});

  ASSERT_TRUE(bridge_.start());
  ASSERT_TRUE(bridge_.wait_until_settled(300s));
  const auto jobs = bridge_.jobs();
  ASSERT_TRUE(jobs);
  std::set<std::uint32_t> stored;
  std::size_t completed = 0;
  for (const auto& job : *jobs) {
    stored.insert(mark_of(job));
    if (job.value("status", "") == "completed") ++completed;
    EXPECT_EQ(job.value("status", ""), "completed") << job.dump();
  }
  for (const auto mark : answered_ok) EXPECT_TRUE(stored.count(mark)) << "answered 200 but lost: " << mark;

  // Every completed job reached its queue; the one cut short at least once.
  const auto all_readable = [&] {
    std::size_t readable = 0;
    for (const auto& alias : aliases) {
      for (const auto& printed : printed_on(alias)) readable += printed.has_value() ? 1U : 0U;
    }
    return readable >= completed;
  };
  ASSERT_TRUE(wait_for(all_readable, 120s));
  std::multiset<std::uint32_t> landed;
  for (const auto& alias : aliases) {
    for (const auto& printed : printed_on(alias)) {
      if (printed && printed->mark) landed.insert(*printed->mark);
    }
  }
  for (const auto mark : stored) EXPECT_GE(landed.count(mark), 1U) << "never printed: " << mark;
  EXPECT_GE(landed.count(mark_of(*cut_short)), 1U);
  EXPECT_EQ(bridge_.terminate(), 0) << bridge_.log_text();
}

TEST_F(CrashRestartTest, RestartKeepsPortPrintersSettingsAndHistory) {
  auto s = settings(RoutingStrategy::Failover);
  s.default_copies = 2;
  s.mdns_service_name = "BOOTH-SEVEN";
  ASSERT_TRUE(bridge_.seed(make_pool({"A", "B"}), s));
  const auto first = bridge_.start();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, s.port);
  const auto upload = bridge_.upload(write_photo(photos_.path(), 7, 1200, 1800));
  ASSERT_EQ(upload.status, 200) << upload.body;
  const auto job_id = upload.json().value("job_id", "");
  ASSERT_TRUE(bridge_.wait_until_settled(120s));
  ASSERT_EQ(bridge_.terminate(), 0) << bridge_.log_text();

  const auto second = bridge_.start();
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, s.port);
  const auto printers = bridge_.get("/api/printers");
  ASSERT_EQ(printers.status, 200);
  std::vector<std::string> pool;
  for (const auto& printer : printers.json()) {
    pool.push_back(printer.value("alias", "") + "/" + printer.value("paper_size", ""));
  }
  EXPECT_EQ(pool, (std::vector<std::string>{"A/4x6", "B/4x6"})) << printers.body;
  EXPECT_EQ(bridge_.get("/api/status").json().value("server_name", ""), "BOOTH-SEVEN");
  const auto jobs = bridge_.jobs();
  ASSERT_TRUE(jobs);
  ASSERT_EQ(jobs->size(), 1U);
  EXPECT_EQ(jobs->front().value("id", ""), job_id);
  EXPECT_EQ(jobs->front().value("status", ""), "completed");
  EXPECT_EQ(jobs->front().value("copies", 0U), 2U);
  EXPECT_EQ(jobs->front().value("assigned_printer", ""), "A");
  // Ctrl-C ends it as cleanly as SIGTERM.
  EXPECT_EQ(bridge_.terminate(SIGINT), 0) << bridge_.log_text();
  EXPECT_TRUE(wait_for([&] { return jobs_received("A") == 2; }, 60s));
}

}  // namespace
}  // namespace tavrin::testing
