/*
 * Checks how a print job is matched to printers, using plain pool values with no store or queue
 * behind them. Routing narrows the pool to operational printers that accept the paper size, an
 * exact size winning over Auto, and the strategy then chooses among them. Failover differs by
 * keeping faulty printers in its group, so that it can name the primary that is down. The state
 * carried between calls is the round-robin position, which the caller owns and passes in. Results
 * are compared as lists of ids, a failure being a single text that starts with "error: ".
 */
#include <algorithm>
#include <latch>
#include <limits>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "queue/routing.h"
#include "routing_support.h"

namespace tavrin::queue::routing {
namespace {

using model::ConfiguredPrinter;
using model::PaperSize;
using model::PrinterState;
using model::RoutingStrategy;
using testing::as_default;
using testing::offline;
using testing::out_of_paper;
using testing::outcome;
using testing::printer;
using Ids = std::vector<std::string>;

// Routes without a target printer and flattens the result, so that a choice of printers and an
// error message can be compared with the same type.
Ids route(std::atomic<std::uint64_t>& position, const std::vector<ConfiguredPrinter>& pool, RoutingStrategy strategy,
          PaperSize job) {
  return outcome(route_print_job(position, pool, strategy, std::nullopt, job));
}

TEST(RoundRobin, RotatesOverCandidatesInByteWiseIdOrder) {
  std::atomic<std::uint64_t> position{0};
  const std::vector<ConfiguredPrinter> pool{printer("p2"), printer("p10"), printer("p1")};
  Ids chosen;
  // Sorted by id the pool is p1, p10, p2. Positions 0, 1, 2 and 3 modulo 3 pick indexes 0, 1, 2
  // and 0, whatever the order of the pool.
  for (int i = 0; i < 4; ++i)
    chosen.push_back(route(position, pool, RoutingStrategy::RoundRobin, PaperSize::Print4x6)[0]);
  EXPECT_EQ(chosen, (Ids{"p1", "p10", "p2", "p1"}));
  EXPECT_EQ(position.load(), 4u);

  // Byte order, not letter order: capitals first, multi-byte UTF-8 after ASCII.
  const std::vector<ConfiguredPrinter> mixed{printer("\xc3\xa9"), printer("b"), printer("a"), printer("B")};
  // The position has to go back to 0, since it stands at 4 and would start this pool of four in
  // step only by chance of its size.
  position = 0;
  chosen.clear();
  for (int i = 0; i < 4; ++i) chosen.push_back(route(position, mixed, RoutingStrategy::RoundRobin, PaperSize::Auto)[0]);
  EXPECT_EQ(chosen, (Ids{"B", "a", "b", "\xc3\xa9"}));
}

TEST(RoundRobin, StartsWhereThePositionStandsAndWrapsAround) {
  const std::vector<ConfiguredPrinter> pool{printer("p1"), printer("p10"), printer("p2")};
  std::atomic<std::uint64_t> position{5};
  // Position 5 modulo 3 is 2, the index of p2 in id order.
  EXPECT_EQ(route(position, pool, RoutingStrategy::RoundRobin, PaperSize::Undetermined), Ids{"p2"});

  position = std::numeric_limits<std::uint64_t>::max();  // 2^64 - 1 is 0 modulo 3
  EXPECT_EQ(route(position, pool, RoutingStrategy::RoundRobin, PaperSize::Undetermined), Ids{"p1"});
  EXPECT_EQ(position.load(), 0u);
}

TEST(RoundRobin, AdvancesOncePerSuccessOnly) {
  std::atomic<std::uint64_t> position{7};
  const std::vector<ConfiguredPrinter> single{printer("only")};
  // The position moves from 7 to 8 even though a single candidate leaves nothing to rotate.
  EXPECT_EQ(route(position, single, RoutingStrategy::RoundRobin, PaperSize::Undetermined), Ids{"only"});
  EXPECT_EQ(position.load(), 8u);

  const std::vector<ConfiguredPrinter> down{offline(printer("a")), out_of_paper(printer("b"))};
  EXPECT_EQ(route(position, down, RoutingStrategy::RoundRobin, PaperSize::Undetermined),
            Ids{"error: No printers available: No enabled and operational printers available for Round-Robin routing"});
  const std::vector<ConfiguredPrinter> wrong_size{printer("a", "4x6")};
  // Searching backwards from index 0 can match at the very start alone, so a result of 0 means the
  // message has this prefix.
  EXPECT_EQ(route(position, wrong_size, RoutingStrategy::RoundRobin, PaperSize::Strip2x6)[0].rfind(
                "error: Paper size doesn't match", 0),
            0u);
  EXPECT_EQ(position.load(), 8u);

  // The other strategies leave the position alone, whether they succeed or not, so using them does
  // not shift the rotation.
  for (auto strategy :
       {RoutingStrategy::LeastBusy, RoutingStrategy::Failover, RoutingStrategy::Broadcast, RoutingStrategy::Targeted}) {
    (void)route(position, single, strategy, PaperSize::Undetermined);
  }
  EXPECT_EQ(position.load(), 8u);
}

TEST(RoundRobin, ExactPaperMatchExcludesAutoPrinters) {
  std::atomic<std::uint64_t> position{0};
  // Printer a would accept a strip too, but Auto printers are considered when no exact match is
  // operational. With b as the sole candidate, positions 0, 1 and 2 all lead to it.
  const std::vector<ConfiguredPrinter> pool{printer("a", "Auto"), printer("b", "2x6")};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(route(position, pool, RoutingStrategy::RoundRobin, PaperSize::Strip2x6), Ids{"b"});
  }
  EXPECT_EQ(position.load(), 3u);
}

TEST(RoundRobin, ConcurrentRoutingsNeverShareAPosition) {
  constexpr int Threads = 8;
  constexpr int PerThread = 3000;
  const std::vector<ConfiguredPrinter> pool{printer("p1"), printer("p2"), printer("p3")};
  std::atomic<std::uint64_t> position{0};
  // There is one map per thread, created before the threads start, so they count without a lock
  // and the position is the one thing they write in common.
  std::vector<std::map<std::string, int>> counts(Threads);
  std::latch start(Threads);
  std::vector<std::thread> threads;
  threads.reserve(Threads);
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&, t] {
      // Holds the threads until all have arrived, so that their routings overlap.
      start.arrive_and_wait();
      for (int i = 0; i < PerThread; ++i) {
        auto routed = route_print_job(position, pool, RoutingStrategy::RoundRobin, std::nullopt, PaperSize::Auto);
        if (routed) ++counts[static_cast<std::size_t>(t)][routed->front().id];
      }
    });
  }
  for (auto& thread : threads) thread.join();

  // Distinct positions 0..N-1 give every printer exactly a third; a shared position would not.
  std::map<std::string, int> total;
  for (const auto& per_thread : counts) {
    for (const auto& [id, n] : per_thread) total[id] += n;
  }
  // 8 threads with 3000 routings make 24000 positions, and 24000 / 3 gives 8000 per printer. A
  // failed routing is not counted and would leave the totals short.
  EXPECT_EQ(position.load(), static_cast<std::uint64_t>(Threads * PerThread));
  EXPECT_EQ(total, (std::map<std::string, int>{{"p1", 8000}, {"p2", 8000}, {"p3", 8000}}));
}

// The keys are, in order: fewer active jobs, ready, default, smaller printed count, id. Several
// rows give the loser an advantage in a later key: in the first, a is not ready and has printed
// 99, yet wins because b has one active job.
TEST(LeastBusy, EachKeyDecidesOnlyWhenTheEarlierOnesAreEqual) {
  struct Case {
    const char* name;
    void (*first)(ConfiguredPrinter&);  // changes to the printer earlier in pool order ("b")
    void (*second)(ConfiguredPrinter&);
    const char* expected;
  };
  const auto none = [](ConfiguredPrinter&) {};
  const Case cases[] = {
      {"fewer active jobs", [](ConfiguredPrinter& p) { p.active_jobs = 1; },
       [](ConfiguredPrinter& p) {
         p.is_ready = false;
         p.total_printed_count = 99;
       },
       "a"},
      {"ready first", [](ConfiguredPrinter& p) { p.is_ready = false; },
       [](ConfiguredPrinter& p) { p.total_printed_count = 99; }, "a"},
      {"ready before default",
       [](ConfiguredPrinter& p) {
         p.is_default = true;
         p.is_ready = false;
       },
       none, "a"},
      {"default first", none,
       [](ConfiguredPrinter& p) {
         p.is_default = true;
         p.total_printed_count = 99;
       },
       "a"},
      {"absent count is 0", [](ConfiguredPrinter& p) { p.total_printed_count = 5; }, none, "a"},
      {"smaller count", [](ConfiguredPrinter& p) { p.total_printed_count = 3; },
       [](ConfiguredPrinter& p) { p.total_printed_count = 2; }, "a"},
      {"then the id", none, none, "a"},
      {"busy and printing are candidates", [](ConfiguredPrinter& p) { p.status = PrinterState::Printing; },
       [](ConfiguredPrinter& p) {
         p.status = PrinterState::Busy;
         p.active_jobs = 2;
       },
       "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh printers for each case keep the changes of one row out of the next.
    auto b = printer("b");
    auto a = printer("a");
    c.first(b);
    c.second(a);
    std::atomic<std::uint64_t> position{0};
    // Printer b stands first in the pool, so a result of a cannot come from pool order.
    EXPECT_EQ(route(position, {b, a}, RoutingStrategy::LeastBusy, PaperSize::Undetermined), Ids{c.expected});
  }
}

TEST(Broadcast, SendsToEveryCandidateInPoolOrder) {
  const std::vector<ConfiguredPrinter> pool{printer("c", "4x6"), printer("a", "Auto"), printer("b", "4x6"),
                                            offline(printer("d", "4x6"))};
  std::atomic<std::uint64_t> position{0};
  // For 4x6, c and b match exactly, which shuts out the Auto printer a, and d is offline. An
  // undetermined size admits all three operational printers, while 2x6 has no exact match and
  // falls back to a.
  EXPECT_EQ(route(position, pool, RoutingStrategy::Broadcast, PaperSize::Print4x6), (Ids{"c", "b"}));
  EXPECT_EQ(route(position, pool, RoutingStrategy::Broadcast, PaperSize::Undetermined), (Ids{"c", "a", "b"}));
  EXPECT_EQ(route(position, pool, RoutingStrategy::Broadcast, PaperSize::Strip2x6), Ids{"a"});
  EXPECT_EQ(route(position, {offline(printer("x"))}, RoutingStrategy::Broadcast, PaperSize::Undetermined),
            Ids{"error: No printers available: No enabled and operational printers available for Broadcast routing"});
}

TEST(Candidates, MismatchListsEveryOperationalPrinterWithItsLabel) {
  auto a = printer("a", "4x6");
  a.alias = "Booth A";
  auto b = printer("b", "4R");
  b.alias = "Booth B";
  // Printer c takes exactly the 2x6 that is asked for, but it is offline, so it neither serves the
  // job nor appears in the mismatch. The texts "4x6" and "4R" parse to the same size and give the
  // same label.
  const std::vector<ConfiguredPrinter> pool{a, offline(printer("c", "2x6")), b};

  auto selected = select_candidates(pool, PaperSize::Strip2x6, "unused");
  ASSERT_FALSE(selected);
  const auto* mismatch = std::get_if<PaperSizeMismatch>(&selected.error().detail);
  ASSERT_NE(mismatch, nullptr);
  EXPECT_EQ(mismatch->required, "2x6 Single Strip");
  EXPECT_EQ(mismatch->available, "Booth A: 4R (4x6), Booth B: 4R (4x6)");

  std::atomic<std::uint64_t> position{0};
  EXPECT_EQ(route(position, pool, RoutingStrategy::LeastBusy, PaperSize::Strip2x6),
            Ids{"error: Paper size doesn't match: your photo is 2x6 Single Strip, while the active printer is set to "
                "Booth A: 4R (4x6), Booth B: 4R (4x6). Change Accepted Paper Size in TavrinPrint Assistant or set it "
                "to Auto (Accept All Sizes)."});
  // The caller's text is used when no printer is operational; in the mismatch above it did not
  // appear.
  EXPECT_EQ(outcome(select_candidates({}, PaperSize::Auto, "none here")),
            Ids{"error: No printers available: none here"});
}

TEST(PrinterSizeLabels, JoinsAliasAndLabelOfTheParsedPaperText) {
  // The label comes from the parsed size and not from the text as typed, so the blanks around 4R
  // disappear.
  auto a = printer("a", " 4R ");
  a.alias = "Booth A";
  auto b = printer("b", "a4");
  b.alias = "Booth B";
  auto c = printer("c", "letter");  // unknown text parses as Auto
  c.alias = "Booth C";
  EXPECT_EQ(printer_size_labels(std::vector<ConfiguredPrinter>{a, b, c}),
            "Booth A: 4R (4x6), Booth B: A4, Booth C: Auto (Accept All Sizes)");
  EXPECT_EQ(printer_size_labels({}), "");
}

TEST(Failover, ChoosesPrimaryOrLeastBusyFallback) {
  // The default printer is the primary even when it is down, which forces the cases that contain
  // it to look for a fallback.
  auto def = offline(as_default(printer("def")));
  def.alias = "Kiosk A";
  auto busy = printer("busy");
  busy.active_jobs = 1;
  auto idle = printer("z-idle");
  auto not_ready = printer("a-not-ready");
  not_ready.is_ready = false;
  struct Case {
    const char* name;
    std::vector<ConfiguredPrinter> pool;
    PaperSize job;
    Ids expected;
  };
  // The primary is the default printer, or else the first enabled one. When it is down, the least
  // busy keys choose the fallback: z-idle beats busy with 0 active jobs against 1, and beats
  // a-not-ready by being ready although its id sorts later.
  const Case cases[] = {
      {"operational default", {printer("first"), as_default(printer("second"))}, PaperSize::Undetermined, {"second"}},
      {"first printer without a default", {printer("first"), printer("second")}, PaperSize::Undetermined, {"first"}},
      {"fewest active jobs", {def, busy, idle}, PaperSize::Undetermined, {"z-idle"}},
      {"ready before the id", {def, not_ready, idle}, PaperSize::Undetermined, {"z-idle"}},
      {"disabled printers are not in the group",
       {[] {
          // Disabled printers are dropped before the primary is picked; otherwise "off", being
          // first, would be the primary.
          auto p = printer("off");
          p.enabled = false;
          return p;
        }(),
        printer("on")},
       PaperSize::Undetermined,
       {"on"}},
      {"no fallback",
       {def},
       PaperSize::Undetermined,
       {"error: Failover exhausted. Primary: Primary printer 'Kiosk A' (def) is unavailable: status=Offline, "
        "online=false, paper=OK, ribbon=OK. Fallbacks: No operational fallback printers available in pool"}},
      {"empty pool",
       {},
       PaperSize::Undetermined,
       {"error: Printer pool is empty. Please configure at least one printer."}},
      {"nothing enabled",
       {[] {
         auto p = printer("off");
         p.enabled = false;
         return p;
       }()},
       PaperSize::Undetermined,
       {"error: No printers available: No enabled printers configured for Failover routing"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<std::uint64_t> position{0};
    EXPECT_EQ(route(position, c.pool, RoutingStrategy::Failover, c.job), c.expected);
  }
}

TEST(Failover, ExactGroupThenAutoGroup) {
  // This printer matches 4x6 exactly but cannot print, so its group exists without being able to
  // serve the job.
  auto four = out_of_paper(printer("four", "4x6"));
  four.alias = "Four";
  auto any = printer("any", "Auto");
  auto broken_any = out_of_paper(printer("any", "Auto"));
  broken_any.alias = "Any";
  struct Case {
    const char* name;
    std::vector<ConfiguredPrinter> pool;
    Ids expected;
  };
  // The exact group is tried before the Auto group, whatever the pool order, and if both fail the
  // message names the exact group's primary. When neither group exists the result is a mismatch,
  // which here lists faulty printers too: a4 is out of paper and still appears.
  const Case cases[] = {
      {"exact operational", {any, printer("ok4", "4x6")}, {"ok4"}},
      {"faulty exact, operational Auto", {four, any}, {"any"}},
      {"both faulty: the exact group's message",
       {four, broken_any},
       {"error: Failover exhausted. Primary: Primary printer 'Four' (four) is unavailable: status=PaperOut, "
        "online=true, paper=Paper Out, ribbon=OK. Fallbacks: No operational fallback printers accepting 4R (4x6 / "
        "Double Strip)"}},
      {"only an Auto group",
       {broken_any},
       {"error: Failover exhausted. Primary: Primary printer 'Any' (any) is unavailable: status=PaperOut, "
        "online=true, paper=Paper Out, ribbon=OK. Fallbacks: No operational fallback printers accepting 4R (4x6 / "
        "Double Strip)"}},
      {"no group: mismatch over every enabled printer",
       {printer("two", "2x6"), out_of_paper(printer("a4", "A4"))},
       {"error: Paper size doesn't match: your photo is 4R (4x6), while the active printer is set to Alias two: 2x6 "
        "Single Strip, Alias a4: A4. Change Accepted Paper Size in TavrinPrint Assistant or set it to Auto (Accept "
        "All Sizes)."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<std::uint64_t> position{0};
    EXPECT_EQ(route(position, c.pool, RoutingStrategy::Failover, PaperSize::Print4x6), c.expected);
  }
}

TEST(FailoverChain, ReportsTheUnavailablePrimary) {
  auto primary = as_default(printer("p"));
  primary.alias = "Kiosk";
  primary.is_online = false;
  primary.paper_status = "Paper Jam";
  primary.ribbon_status = "Ribbon Low";
  primary.status = PrinterState::Error;
  // The default printer is the primary although it stands second, so the message describes its
  // fields and not those of the offline printer before it.
  const std::vector<ConfiguredPrinter> group{offline(printer("other")), primary};
  auto chosen = failover_chain(group);
  ASSERT_FALSE(chosen);
  EXPECT_EQ(
      chosen.error(),
      "Primary printer 'Kiosk' (p) is unavailable: status=Error, online=false, paper=Paper Jam, ribbon=Ribbon Low");
  // An empty group has no primary and gives a failure as well.
  EXPECT_FALSE(failover_chain({}));
}

}  // namespace
}  // namespace tavrin::queue::routing
