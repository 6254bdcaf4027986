/*
 * Pins how a job reaches one named printer, and what it falls back to when no printer is named.
 * The tables build small pools, apply one change or choose one target, call the routing function
 * and compare its answer as text, so a chosen id and an error message are checked in the same way.
 * The first tests cover the health check, the lookup by name and the checks on the printer found.
 * Later ones go through the strategy entry point, whose round-robin position is passed in as an
 * atomic counter, and the last covers the error texts themselves.
 */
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

// Each case changes one field of a fresh printer, so a false answer comes from that field alone.
// The status texts are searched without regard to case: "Layout" fails because it contains "out".
// In the paper text both "out" and "jam" count; in the ribbon text only "out" does, so "Ribbon
// Jam" passes.
TEST(IsOperational, FollowsEnabledOnlineTextsAndState) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(ConfiguredPrinter&);
    bool expected;
  };
  const Case cases[] = {
      {"fresh", [](ConfiguredPrinter&) {}, true},
      {"disabled", [](ConfiguredPrinter& p) { p.enabled = false; }, false},
      {"not online", [](ConfiguredPrinter& p) { p.is_online = false; }, false},
      {"not ready is still operational", [](ConfiguredPrinter& p) { p.is_ready = false; }, true},
      {"busy", [](ConfiguredPrinter& p) { p.status = PrinterState::Busy; }, true},
      {"printing", [](ConfiguredPrinter& p) { p.status = PrinterState::Printing; }, true},
      {"paper out state", [](ConfiguredPrinter& p) { p.status = PrinterState::PaperOut; }, false},
      {"cover open", [](ConfiguredPrinter& p) { p.status = PrinterState::CoverOpen; }, false},
      {"error state", [](ConfiguredPrinter& p) { p.status = PrinterState::Error; }, false},
      {"Paper Out", [](ConfiguredPrinter& p) { p.paper_status = "Paper Out"; }, false},
      {"PAPER OUT", [](ConfiguredPrinter& p) { p.paper_status = "PAPER OUT"; }, false},
      {"Paper Jam", [](ConfiguredPrinter& p) { p.paper_status = "Paper Jam"; }, false},
      {"out anywhere in the paper text", [](ConfiguredPrinter& p) { p.paper_status = "Layout"; }, false},
      {"Manual Feed Required", [](ConfiguredPrinter& p) { p.paper_status = "Manual Feed Required"; }, true},
      {"Paper Problem", [](ConfiguredPrinter& p) { p.paper_status = "Paper Problem"; }, true},
      {"Ribbon Out", [](ConfiguredPrinter& p) { p.ribbon_status = "Ribbon Out"; }, false},
      {"Ribbon Low", [](ConfiguredPrinter& p) { p.ribbon_status = "Ribbon Low"; }, true},
      {"jam in the ribbon text does not count", [](ConfiguredPrinter& p) { p.ribbon_status = "Ribbon Jam"; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = printer("p1");
    // Built anew for each case; otherwise the "disabled" change would carry over and make later
    // cases fail.
    c.change(p);
    EXPECT_EQ(is_operational(p), c.expected);
  }
}

// The lookup makes one pass over the pool for each kind of name, not one pass testing all names of
// each printer. The target is trimmed before comparing, and the stored names are not.
TEST(RouteTargeted, FindsByIdThenAliasThenSystemName) {
  auto a = printer("p1");
  a.alias = "Kiosk A";
  a.system_name = "DNP DS620";
  auto b = printer("alpha");
  b.alias = "Kiosk B";
  b.system_name = "HiTi P525L";
  // Placed after the printer with that alias on purpose. A single mixed pass would stop at the
  // alias and return "alpha"; the separate id pass returns this one.
  auto later = printer("Kiosk B");  // its id is another printer's alias
  later.alias = "Booth C";
  auto d = printer("d");
  d.alias = " Spaced ";  // stored fields are compared as they stand
  const std::vector<ConfiguredPrinter> pool{a, b, later, d};

  struct Case {
    const char* target;
    Ids expected;
  };
  // "hiti p525l" shows that system names also ignore case, and "Kiosk" that part of an alias is no
  // match. "ALPHA" differs from the id only in case and matches no alias or system name, so it is
  // not found. A blank target gets its own error instead of "not found".
  const Case cases[] = {
      {"p1", {"p1"}},
      {" kiosk a ", {"p1"}},
      {"\xc2\xa0p1\xe3\x80\x80", {"p1"}},  // Unicode white space trimmed
      {"Kiosk B", {"Kiosk B"}},            // the id pass runs over the whole list first
      {"kiosk b", {"alpha"}},              // ids are case-sensitive; the alias pass is not
      {"hiti p525l", {"alpha"}},
      {"ALPHA", {"error: Printer not found: No configured printer matching 'ALPHA'"}},
      {"Kiosk", {"error: Printer not found: No configured printer matching 'Kiosk'"}},
      {"Spaced", {"error: Printer not found: No configured printer matching 'Spaced'"}},
      {"  ", {"error: Invalid target: Target printer identifier cannot be empty"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // An undetermined job size keeps paper out of the result, which then depends on the lookup
    // alone.
    EXPECT_EQ(outcome(route_targeted(pool, c.target, PaperSize::Undetermined)), c.expected);
  }
}

// A named printer that cannot be used gives an error saying why. The details of a hardware fault
// are the paper text unless that is "ok" in any case, then the ribbon text under the same rule,
// then the name of the state.
TEST(RouteTargeted, ChecksTheFoundPrinterInOrder) {
  struct Case {
    const char* name;
    void (*change)(ConfiguredPrinter&);
    PaperSize job;
    std::string expected;
  };
  const Case cases[] = {
      {"disabled before offline",
       [](ConfiguredPrinter& p) {
         // Both faults are set at once, so the message tells which check ran first.
         p.enabled = false;
         p.is_online = false;
       },
       PaperSize::Undetermined, "Printer disabled: Printer 'Kiosk A' (p1) is disabled"},
      {"not online", [](ConfiguredPrinter& p) { p.is_online = false; }, PaperSize::Undetermined,
       "Printer offline: Printer 'Kiosk A' (p1) is offline"},
      {"offline state while online", [](ConfiguredPrinter& p) { p.status = PrinterState::Offline; },
       PaperSize::Undetermined, "Printer offline: Printer 'Kiosk A' (p1) is offline"},
      {"paper text as details",
       [](ConfiguredPrinter& p) {
         p.status = PrinterState::PaperOut;
         p.paper_status = "Paper Out";
       },
       PaperSize::Undetermined, "Printer 'Kiosk A' hardware fault (PaperOut): Paper Out"},
      {"both texts ok: the state's name", [](ConfiguredPrinter& p) { p.status = PrinterState::CoverOpen; },
       PaperSize::Undetermined, "Printer 'Kiosk A' hardware fault (CoverOpen): CoverOpen"},
      {"ok in any case, then the ribbon text",
       [](ConfiguredPrinter& p) {
         // The state is left at Ready, so the ribbon text alone makes the printer faulty. The
         // paper text reads as ok and is passed over for the details.
         p.paper_status = "oK";
         p.ribbon_status = "Ribbon Out";
       },
       PaperSize::Undetermined, "Printer 'Kiosk A' hardware fault (Ready): Ribbon Out"},
      {"'OK ' is not ok",
       [](ConfiguredPrinter& p) {
         // The trailing space makes this differ from "ok", so it is reported as it stands. The
         // text holds neither "out" nor "jam"; the Error state is what makes the printer faulty.
         p.paper_status = "OK ";
         p.status = PrinterState::Error;
       },
       PaperSize::Undetermined, "Printer 'Kiosk A' hardware fault (Error): OK "},
      {"'Okay' is not ok",
       [](ConfiguredPrinter& p) {
         p.paper_status = "Okay";
         p.status = PrinterState::Error;
       },
       PaperSize::Undetermined, "Printer 'Kiosk A' hardware fault (Error): Okay"},
      {"paper size differs", [](ConfiguredPrinter& p) { p.paper_size = "4x6"; }, PaperSize::Strip2x6,
       "Paper size doesn't match: your photo is 2x6 Single Strip, while the active printer is set to Kiosk A: 4R "
       "(4x6). Change Accepted Paper Size in TavrinPrint Assistant or set it to Auto (Accept All Sizes)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = printer("p1");
    // An alias unlike the id shows in the messages which of the two is printed where.
    p.alias = "Kiosk A";
    c.change(p);
    // The vector copies the printer, so it has to be built after the change.
    const std::vector<ConfiguredPrinter> pool{p};
    EXPECT_EQ(outcome(route_targeted(pool, "p1", c.job)), Ids{"error: " + c.expected});
  }
}

// "4R" and "4x6" name the same size, and a printer set to "Auto" takes a strip as well. A job size
// of Undetermined or Auto skips the comparison, so a 4x6 printer accepts it.
TEST(RouteTargeted, AcceptsMatchingAutoOrUndeterminedSizes) {
  struct Case {
    const char* printer_paper;
    PaperSize job;
  };
  const Case cases[] = {{"4x6", PaperSize::Print4x6},
                        {"4R", PaperSize::Print4x6},
                        {"Auto", PaperSize::Strip2x6},
                        {"4x6", PaperSize::Undetermined},
                        {"4x6", PaperSize::Auto}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printer_paper);
    const std::vector<ConfiguredPrinter> pool{printer("p1", c.printer_paper)};
    EXPECT_EQ(outcome(route_targeted(pool, "p1", c.job)), Ids{"p1"});
  }
}

// A target that is not blank bypasses the strategy, and the round-robin position then stays at 0.
// Under Targeted a blank target is an error, while the other strategies treat it as absent and
// choose as usual.
TEST(RoutePrintJob, TargetWinsOverEveryStrategyAndBlankTargetsCountOnlyForTargeted) {
  // b is the least busy and the round-robin choice at position 0; the target names a.
  auto a = printer("b-second");
  // Puts this printer behind the other for LeastBusy, so only the target can explain its being
  // chosen.
  a.active_jobs = 3;
  const std::vector<ConfiguredPrinter> pool{a, printer("a-first")};
  struct Case {
    RoutingStrategy strategy;
    std::optional<std::string_view> target;
    Ids expected;
    std::uint64_t position_after;
  };
  // RoundRobin with a blank target picks "a-first" at position 0 although it stands second in the
  // pool, so its turns do not follow pool order; the position then moves to 1. Broadcast does keep
  // the pool order.
  const Case cases[] = {
      {RoutingStrategy::LeastBusy, " Alias b-second ", {"b-second"}, 0},
      {RoutingStrategy::RoundRobin, "b-second", {"b-second"}, 0},
      {RoutingStrategy::Broadcast, "b-second", {"b-second"}, 0},
      {RoutingStrategy::Failover, "b-second", {"b-second"}, 0},
      {RoutingStrategy::Targeted, "   ", {"error: Invalid target: Target printer identifier cannot be empty"}, 0},
      {RoutingStrategy::RoundRobin, "   ", {"a-first"}, 1},
      {RoutingStrategy::LeastBusy, "", {"a-first"}, 0},
      {RoutingStrategy::Broadcast, "\t", {"b-second", "a-first"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(as_str(c.strategy)) + " '" + std::string(c.target.value_or("")) + "'");
    // A fresh counter for each case, so the expected position is counted from 0.
    std::atomic<std::uint64_t> position{0};
    EXPECT_EQ(outcome(route_print_job(position, pool, c.strategy, c.target, PaperSize::Undetermined)), c.expected);
    EXPECT_EQ(position.load(), c.position_after);
  }
}

// With an undetermined size the enabled default is taken, usable or not, and no other printer
// stands in for it. With a known size only operational printers compete: exact default, any exact,
// Auto default, any Auto.
TEST(RoutePrintJob, TargetedWithoutTargetUsesTheDefaultPrinterRules) {
  const auto auto_paper = printer("auto");
  const auto four = printer("four", "4x6");
  const auto two = printer("two", "2x6");
  // Marked as default but disabled, which counts as having no default at all.
  auto disabled_default = as_default(printer("dd"));
  disabled_default.enabled = false;
  struct Case {
    const char* name;
    std::vector<ConfiguredPrinter> pool;
    PaperSize job;
    Ids expected;
  };
  // In "then any exact" the 4x6 printer beats the Auto default, because an exact size outranks the
  // default mark. When nothing is operational only the default is examined, and its paper size
  // comes before its condition: an offline 2x6 default reports a mismatch for a 4x6 job, an
  // offline 4x6 default reports that it is offline.
  const Case cases[] = {
      {"undetermined: the default even when offline",
       {auto_paper, offline(as_default(printer("def")))},
       PaperSize::Undetermined,
       {"error: Printer offline: Printer 'Alias def' (def) is offline"}},
      {"undetermined: faulty default",
       {out_of_paper(as_default(printer("def"))), auto_paper},
       PaperSize::Undetermined,
       {"error: Printer 'Alias def' hardware fault (PaperOut): Paper Out"}},
      {"undetermined: usable default", {auto_paper, as_default(four)}, PaperSize::Undetermined, {"four"}},
      {"undetermined: no enabled default",
       {auto_paper, disabled_default},
       PaperSize::Undetermined,
       {"error: Invalid target: Targeted routing specified but no target printer provided"}},
      {"exact default first",
       {as_default(auto_paper), four, as_default(printer("four2", "4x6"))},
       PaperSize::Print4x6,
       {"four2"}},
      {"then any exact", {as_default(auto_paper), two, four}, PaperSize::Print4x6, {"four"}},
      {"then the Auto default", {auto_paper, two, as_default(printer("auto2"))}, PaperSize::Print4x6, {"auto2"}},
      {"then any Auto", {two, auto_paper}, PaperSize::Print4x6, {"auto"}},
      {"operational ones skipped when faulty", {out_of_paper(four), auto_paper}, PaperSize::Print4x6, {"auto"}},
      {"mismatch over the operational printers",
       {two, offline(four), printer("two2", "2x6")},
       PaperSize::Print4x6,
       {"error: Paper size doesn't match: your photo is 4R (4x6), while the active printer is set to Alias two: 2x6 "
        "Single Strip, Alias two2: 2x6 Single Strip. Change Accepted Paper Size in TavrinPrint Assistant or set it "
        "to Auto (Accept All Sizes)."}},
      {"nothing operational: mismatch over the default alone",
       {offline(four), offline(as_default(two))},
       PaperSize::Print4x6,
       {"error: Paper size doesn't match: your photo is 4R (4x6), while the active printer is set to Alias two: 2x6 "
        "Single Strip. Change Accepted Paper Size in TavrinPrint Assistant or set it to Auto (Accept All Sizes)."}},
      {"nothing operational: why the default is unusable",
       {offline(as_default(four))},
       PaperSize::Print4x6,
       {"error: Printer offline: Printer 'Alias four' (four) is offline"}},
      {"nothing operational and no default",
       {offline(four)},
       PaperSize::Print4x6,
       {"error: Invalid target: Targeted routing specified but no target printer provided"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<std::uint64_t> position{0};
    // The absent target matters: a blank string would give the "cannot be empty" error instead of
    // these rules.
    EXPECT_EQ(outcome(route_print_job(position, c.pool, RoutingStrategy::Targeted, std::nullopt, c.job)), c.expected);
  }
}

TEST(RoutingError, DisplaysEachVariantByItsTemplate) {
  struct Case {
    RoutingError error;
    const char* expected = "";
  };
  // The hardware fault is built from name, details and state, but its text puts the state before
  // the details. The empty pool error carries no data and has a fixed text.
  const Case cases[] = {
      {{PrinterNotFound{"m"}}, "Printer not found: m"},
      {{PrinterDisabled{"m"}}, "Printer disabled: m"},
      {{PrinterOffline{"m"}}, "Printer offline: m"},
      {{HardwareFault{"Kiosk A", "Paper Out", PrinterState::PaperOut}},
       "Printer 'Kiosk A' hardware fault (PaperOut): Paper Out"},
      {{PaperSizeMismatch{"A4", "Booth A: 4R (4x6)"}},
       "Paper size doesn't match: your photo is A4, while the active printer is set to Booth A: 4R (4x6). Change "
       "Accepted Paper Size in TavrinPrint Assistant or set it to Auto (Accept All Sizes)."},
      {{NoPrintersAvailable{"m"}}, "No printers available: m"},
      {{FailoverExhausted{"p", "f"}}, "Failover exhausted. Primary: p. Fallbacks: f"},
      {{PoolEmpty{}}, "Printer pool is empty. Please configure at least one printer."},
      {{InvalidTarget{"m"}}, "Invalid target: m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.detail.index());
    EXPECT_EQ(c.error.display(), c.expected);
    // Both ways of turning an error into text must agree.
    EXPECT_EQ(to_string(c.error), c.expected);
  }
}

}  // namespace
}  // namespace tavrin::queue::routing
