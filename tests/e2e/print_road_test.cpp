// A booth's uploads through the running bridge to the paper: each routing strategy, the paper-size
// check, the status and queue routes, and a spooler that goes away mid-run.

#include <algorithm>
#include <chrono>
#include <set>

#include "e2e/e2e_test.h"
#include "support/wait_for.h"

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;
using model::RoutingStrategy;

// The time allowed for the whole job list to settle, not for one job.
constexpr auto Settle = 120s;

// Skips the six characters of "photo-"; the number ends at the first non-digit, so "photo-12.jpg"
// gives 12.
std::uint32_t mark_of(const nlohmann::json& job) {
  const auto name = job.at("filename").get<std::string>();  // "photo-<mark>.jpg"
  return static_cast<std::uint32_t>(std::stoul(name.substr(6)));
}

// `targets` is either empty or has an entry for each upload, because the test indexes it by photo
// number.
struct StrategyCase {
  std::string name;
  RoutingStrategy strategy = RoutingStrategy::LeastBusy;
  std::uint32_t uploads = 0;
  std::vector<std::string> targets;  // the "printer" field of each upload, when given
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the raw bytes.
void PrintTo(const StrategyCase& c, std::ostream* out) { *out << c.name; }

class RoutingTest : public E2eTest, public ::testing::WithParamInterface<StrategyCase> {};

// Compares three accounts of the same uploads: the printer named in each answer, the bridge's job
// list, and what the CUPS queues received. The strategy's own choice is checked last.
TEST_P(RoutingTest, EveryPhotoLandsOnTheQueueOfItsAssignedPrinterAtPrintSize) {
  const auto& c = GetParam();
  const std::vector<std::string> aliases = {"A", "B", "C"};
  // The order counts: Failover below is expected to keep to A, the first printer of the pool.
  const auto pool = make_pool(aliases);
  ASSERT_EQ(pool.size(), 3U);
  ASSERT_TRUE(bridge_.seed(pool, settings(c.strategy)));
  ASSERT_TRUE(bridge_.start());

  std::vector<std::string> answered;
  for (std::uint32_t mark = 0; mark < c.uploads; ++mark) {
    std::vector<std::string> fields;
    if (!c.targets.empty()) fields.push_back("printer=" + c.targets[mark]);
    // Half the print size: the bridge raises it to 300 DPI for 4x6 paper.
    const auto answer = bridge_.upload(write_photo(photos_.path(), mark, 600, 900), fields);
    ASSERT_EQ(answer.status, 200) << answer.body;
    const auto body = answer.json();
    EXPECT_EQ(body.value("success", false), true) << answer.body;
    answered.push_back(body.value("assigned_printer", ""));
  }
  // The statuses read next are final only once no job is pending or spooling.
  ASSERT_TRUE(bridge_.wait_until_settled(Settle));
  const auto jobs = bridge_.jobs();
  ASSERT_TRUE(jobs);

  // The queue's record of each job, by printer, against what each queue received.
  std::map<std::string, std::multiset<std::uint32_t>> expected;
  for (const auto& job : *jobs) {
    EXPECT_EQ(job.value("status", ""), "completed") << job.dump();
    // A broadcast upload is listed as one job per printer, all with the same photo number, so one
    // upload fills three entries here.
    expected[job.value("assigned_printer", "")].insert(mark_of(job));
  }
  for (const auto& alias : aliases) {
    SCOPED_TRACE(alias);
    // Looking up an alias without jobs adds an empty entry, so a printer that was passed over is
    // expected to have received nothing.
    const auto count = expected[alias].size();
    // A job can be completed for the bridge before its output is readable at the queue, hence the
    // polling. The count must match exactly, so a surplus print fails the test just as a lost one
    // does.
    const auto all_readable = [&] {
      const auto printed = printed_on(alias);
      return printed.size() == count &&
             std::all_of(printed.begin(), printed.end(), [](const auto& p) { return p.has_value(); });
    };
    ASSERT_TRUE(wait_for(all_readable, 60s)) << jobs_received(alias) << " of " << count;
    // A multiset keeps repeats, so a photo printed twice does not equal one printed once.
    std::multiset<std::uint32_t> landed;
    for (const auto& printed : printed_on(alias)) {
      // Read without a check of its own because the wait above saw each entry decode. Both sides
      // are twice the uploaded 600 x 900.
      EXPECT_EQ(printed->width, 1200U);
      EXPECT_EQ(printed->height, 1800U);
      ASSERT_TRUE(printed->mark);
      landed.insert(*printed->mark);
    }
    EXPECT_EQ(landed, expected[alias]);
  }

  // What each strategy chose.
  switch (c.strategy) {
    case RoutingStrategy::Targeted: EXPECT_EQ(answered, c.targets); break;
    case RoutingStrategy::RoundRobin:
      // Three uploads must reach three different printers; which one comes first is left open.
      EXPECT_EQ(std::set<std::string>(answered.begin(), answered.end()).size(), 3U);
      break;
    case RoutingStrategy::Failover: EXPECT_EQ(answered, std::vector<std::string>(c.uploads, "A")); break;
    case RoutingStrategy::Broadcast:
      // The answer names no single printer, and each queue must have received photo 0 exactly
      // once.
      EXPECT_EQ(answered, std::vector<std::string>{"Broadcast"});
      for (const auto& alias : aliases) EXPECT_EQ(expected[alias], std::multiset<std::uint32_t>{0});
      break;
    case RoutingStrategy::LeastBusy:
      // Each alias has its entry in the map by now, so this asks that the answer name a printer of
      // the pool; the strategy's exact choice is left open.
      for (const auto& printer : answered) EXPECT_TRUE(expected.count(printer)) << printer;
      break;
  }

  const auto status = bridge_.get("/api/status");
  ASSERT_EQ(status.status, 200);
  const auto record = status.json();
  EXPECT_EQ(record.value("is_running", false), true);
  // Counts jobs rather than uploads: the single broadcast upload makes three.
  EXPECT_EQ(record.value("total_prints", 0U), jobs->size());
  EXPECT_EQ(record.value("active_printers", 0U), 3U);
  EXPECT_EQ(bridge_.terminate(), 0) << bridge_.log_text();
}

INSTANTIATE_TEST_SUITE_P(Strategies, RoutingTest,
                         ::testing::Values(StrategyCase{"Targeted", RoutingStrategy::Targeted, 3, {"C", "A", "B"}},
                                           StrategyCase{"RoundRobin", RoutingStrategy::RoundRobin, 3, {}},
                                           StrategyCase{"LeastBusy", RoutingStrategy::LeastBusy, 3, {}},
                                           StrategyCase{"Failover", RoutingStrategy::Failover, 3, {}},
                                           StrategyCase{"Broadcast", RoutingStrategy::Broadcast, 1, {}}),
                         [](const ::testing::TestParamInfo<StrategyCase>& param) { return param.param.name; });

class PrintRoadTest : public E2eTest {};

TEST_F(PrintRoadTest, PaperSizeMismatchIsAnsweredWithTheSizesAndQueuesNothing) {
  // The pool printer takes the default paper of queue_printer(), 4x6, which the A4 asked for below
  // does not fit.
  ASSERT_TRUE(bridge_.seed(make_pool({"A"}), settings(RoutingStrategy::LeastBusy)));
  ASSERT_TRUE(bridge_.start());

  const auto answer = bridge_.upload(write_photo(photos_.path(), 1, 600, 900), {"paper_size=A4"});

  ASSERT_EQ(answer.status, 422) << answer.body;
  const auto body = answer.json();
  // The fallback is the opposite of what is expected, so an answer without the field fails as
  // well.
  EXPECT_EQ(body.value("success", true), false);
  EXPECT_EQ(body.value("error_code", ""), "PAPER_SIZE_MISMATCH");
  EXPECT_FALSE(body.value("required_paper_size", "").empty()) << answer.body;
  EXPECT_NE(body.value("available_printers", "").find("4x6"), std::string::npos) << answer.body;
  // An unreadable list and an empty one are different results, so the list is checked for being
  // there before it is checked for being empty.
  const auto jobs = bridge_.jobs();
  ASSERT_TRUE(jobs);
  EXPECT_TRUE(jobs->empty());
  EXPECT_EQ(bridge_.terminate(), 0) << bridge_.log_text();
}

TEST_F(PrintRoadTest, SpoolerGoneMidRunFailsTheJobsWithItsTextAndTheBridgeKeepsAnswering) {
  if (!session().owns_scheduler()) GTEST_SKIP() << "cupsd was running before the tests; only ours is stopped";
  // No status poll after the first: the printer still counts as ready when the spooler has gone.
  ASSERT_TRUE(bridge_.seed(make_pool({"A"}), settings(RoutingStrategy::LeastBusy, 86400)));
  ASSERT_TRUE(bridge_.start());
  // Waits for the poller's log line before going on, since a first poll made after the stop would
  // find no spooler.
  ASSERT_TRUE(wait_for([&] { return bridge_.log_text().find("poller initialized") != std::string::npos; }, 30s));
  const auto first = bridge_.upload(write_photo(photos_.path(), 1, 600, 900));
  ASSERT_EQ(first.status, 200) << first.body;
  ASSERT_TRUE(bridge_.wait_until_settled(Settle));
  // Photo 1 must be at the queue before the scheduler stops; a completed job in the bridge does
  // not prove that yet.
  ASSERT_TRUE(wait_for([&] { return jobs_received("A") == 1; }, 60s));

  ASSERT_TRUE(session().stop_scheduler());
  for (std::uint32_t mark = 2; mark < 4; ++mark) {
    const auto answer = bridge_.upload(write_photo(photos_.path(), mark, 600, 900));
    // The 200 means that the upload was accepted, not that it was printed; the failure shows only
    // in the job list.
    EXPECT_EQ(answer.status, 200) << answer.body;
  }
  ASSERT_TRUE(bridge_.wait_until_settled(Settle));
  const auto jobs = bridge_.jobs();
  ASSERT_TRUE(jobs);
  ASSERT_EQ(jobs->size(), 3U);
  for (const auto& job : *jobs) {
    // Jobs are told apart by photo number, so the order of the list does not matter.
    if (mark_of(job) == 1) {
      EXPECT_EQ(job.value("status", ""), "completed");
      continue;
    }
    EXPECT_EQ(job.value("status", ""), "failed") << job.dump();
    EXPECT_NE(job.value("error_message", "").find("Win32 error: 1722"), std::string::npos) << job.dump();
  }
  const auto status = bridge_.get("/api/status");
  EXPECT_EQ(status.status, 200);
  // Failed jobs are left out of the total: three are listed, one counts.
  EXPECT_EQ(status.json().value("total_prints", 0U), 1U);
  EXPECT_EQ(bridge_.terminate(), 0) << bridge_.log_text();
  ASSERT_TRUE(session().start_scheduler());
  // With the spooler back, the queue still has the output of photo 1 alone; neither failed job has
  // reached it.
  EXPECT_EQ(jobs_received("A"), 1U);
}

}  // namespace
}  // namespace tavrin::testing
