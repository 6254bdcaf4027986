/*
 * Tests how the printer pool is filled at start-up and then kept current by a status poll and by
 * the monitor that repeats it. A scripted backend stands in for the spooler, a fake store for the
 * database and a recording sink for the listeners, so tests can compare the pool in AppState, the
 * published events and the calls made. Start-up either refreshes the stored printers or, with
 * neither printers nor marker in the store, creates one from the system's list. Tests of the
 * schedule drive time by hand: they see the monitor wait for a known deadline, then advance the
 * clock.
 */
#include "printer/printer_pool.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "queue/db.h"
#include "support/log_capture.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace tavrin::printer {
namespace {

using model::ConfiguredPrinter;
using model::PrinterState;
using model::SystemPrinter;
using namespace std::chrono_literals;

PrinterStatusInfo info(const char* paper, const char* ribbon, bool online, PrinterState state) {
  // Ready is derived from the state, not from online: PaperOut with online true still gives
  // is_ready false.
  return {paper, ribbon, online, state == PrinterState::Ready, state};
}

// Answers status queries and the listing as scripted; unscripted printers fail to open.
class ScriptedBackend final : public PrinterBackend {
 public:
  void set_status(const std::string& name, Result<PrinterStatusInfo> result) {
    std::lock_guard lock(mutex_);
    statuses_.insert_or_assign(name, std::move(result));
  }
  void set_listing(Result<std::vector<SystemPrinter>> listing) {
    std::lock_guard lock(mutex_);
    listing_ = std::move(listing);
  }
  // Runs inside a status query, before it answers, without the backend's lock.
  void set_query_hook(std::function<void(std::string_view)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  std::vector<std::string> queried() const {
    std::lock_guard lock(mutex_);
    return queried_;
  }
  int listings() const {
    std::lock_guard lock(mutex_);
    return listings_;
  }

  Result<std::vector<SystemPrinter>> enumerate_printers() override {
    std::lock_guard lock(mutex_);
    ++listings_;
    return listing_;
  }
  Result<PrinterStatusInfo> query_printer_status(std::string_view name) override {
    std::function<void(std::string_view)> hook;
    {
      // The name is recorded and the hook copied under the lock, which is then released. A hook
      // may therefore block, or call back into this object, while the test thread still reads
      // queried().
      std::lock_guard lock(mutex_);
      queried_.emplace_back(name);
      hook = hook_;
    }
    if (hook) hook(name);
    std::lock_guard lock(mutex_);
    const auto it = statuses_.find(std::string(name));
    if (it == statuses_.end()) return Err{"Failed to open printer '" + std::string(name) + "' for status query."};
    return it->second;
  }
  Status print_raw(std::string_view, std::string_view, std::span<const std::uint8_t>) override { return {}; }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Result<PrinterStatusInfo>> statuses_;
  Result<std::vector<SystemPrinter>> listing_ = std::vector<SystemPrinter>{};
  std::function<void(std::string_view)> hook_;
  std::vector<std::string> queried_;
  int listings_ = 0;
};

// Holds what the pool code reads and records what it writes, without linking the two: an upsert
// does not show up in loaded, nor a mark in marked. Repeated initialize() calls therefore meet the
// same store unless the test changes it.
class FakeStore final : public PrinterStore {
 public:
  Result<std::vector<ConfiguredPrinter>> loaded = std::vector<ConfiguredPrinter>{};
  // false here is a value, an absent marker; an Err would mean that the marker could not be read.
  Result<bool> marked = false;
  bool fail_writes = false;
  std::vector<std::pair<ConfiguredPrinter, std::size_t>> upserts;
  int marks = 0;

  Result<std::vector<ConfiguredPrinter>> load_configured_printers() override { return loaded; }
  Result<bool> are_printers_initialized() override { return marked; }
  Status upsert_configured_printer(const ConfiguredPrinter& printer, std::size_t sort_order) override {
    // Recorded before the failure, so upserts counts attempts and not only successes.
    upserts.emplace_back(printer, sort_order);
    if (fail_writes) return Err{"SQLite database error: disk I/O error"};
    return {};
  }
  Status mark_printers_initialized() override {
    ++marks;
    if (fail_writes) return Err{"SQLite database error: disk I/O error"};
    return {};
  }
};

ConfiguredPrinter stored(std::string id, std::string system_name, bool enabled = true) {
  ConfiguredPrinter printer;
  printer.id = std::move(id);
  printer.alias = printer.id + " alias";
  printer.system_name = std::move(system_name);
  printer.enabled = enabled;
  // Not a real time but a mark: as long as it is there, no refresh or poll has stamped the
  // printer.
  printer.last_seen = "stored";
  return printer;
}

SystemPrinter listed(std::string name, bool is_default, bool online) {
  SystemPrinter printer;
  printer.system_name = std::move(name);
  printer.is_default = is_default;
  printer.is_online = online;
  return printer;
}

class PrinterPoolTest : public ::testing::Test {
 protected:
  PrinterPoolTest()
      : backend_(std::make_shared<ScriptedBackend>()),
        manager_(backend_),
        state_(std::make_shared<state::AppState>(state::AppSettings::defaults("TEST-BOOTH"))),
        sink_(std::make_shared<testing::RecordingSink>()) {
    state_->set_event_sink(sink_);
  }

  void initialize() {
    // The tickets folder is passed as a callback and its calls are counted, which lets a test show
    // that a plain refresh does not ask for it.
    initialize_printer_pool(manager_, *state_, store_, [this] {
      ++tickets_dir_calls_;
      return tickets_.path() / "tickets";
    });
  }

  std::vector<model::Json> printer_events() const {
    std::vector<model::Json> payloads;
    for (const auto& event : sink_->events()) {
      // Checks the name of each event on the way. EXPECT is used because ASSERT needs a function
      // that returns void.
      EXPECT_EQ(event.name, "printer-status-updated");
      payloads.push_back(event.payload);
    }
    return payloads;
  }

  std::shared_ptr<ScriptedBackend> backend_;
  PrinterManager manager_;
  std::shared_ptr<state::AppState> state_;
  std::shared_ptr<testing::RecordingSink> sink_;
  FakeStore store_;
  testing::TempDir tickets_;
  int tickets_dir_calls_ = 0;
};

TEST_F(PrinterPoolTest, StartUpRefreshQueriesEveryStoredPrinterAndKeepsStoredValuesOnFailure) {
  // This printer has no scripted answer, so its query fails. Its offline values must survive, yet
  // last_seen is stamped all the same; a poll, in contrast, leaves a printer that is already
  // offline untouched.
  auto broken = stored("p2", "Broken", false);
  broken.is_online = false;
  broken.status = PrinterState::Offline;
  store_.loaded = std::vector{stored("p1", "DS620"), broken};
  backend_->set_status("DS620", info("Paper Out", "Ribbon Low", true, PrinterState::PaperOut));

  initialize();

  EXPECT_EQ(backend_->queried(), (std::vector<std::string>{"DS620", "Broken"}));  // disabled ones too
  const auto pool = state_->printers.copy();
  ASSERT_EQ(pool.size(), 2u);
  EXPECT_EQ(pool[0].paper_status, "Paper Out");
  EXPECT_EQ(pool[0].ribbon_status, "Ribbon Low");
  EXPECT_EQ(pool[0].status, PrinterState::PaperOut);
  EXPECT_FALSE(pool[0].is_ready);
  EXPECT_EQ(pool[1].status, PrinterState::Offline);
  EXPECT_FALSE(pool[1].is_online);
  EXPECT_EQ(pool[1].paper_status, "OK");
  for (const auto& printer : pool) {
    SCOPED_TRACE(printer.id);
    ASSERT_TRUE(printer.last_seen);
    EXPECT_NE(*printer.last_seen, "stored");
  }
  const auto events = printer_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], model::to_json(pool));
  // A refresh changes the pool in memory only: nothing is written back and the system's list is
  // not asked for.
  EXPECT_TRUE(store_.upserts.empty());
  EXPECT_EQ(store_.marks, 0);
  EXPECT_EQ(backend_->listings(), 0);
  EXPECT_EQ(tickets_dir_calls_, 0);
}

// The marker outranks the list: once it is set, an empty or unreadable store means an empty pool
// and still one event, with an empty array.
TEST_F(PrinterPoolTest, AMarkedStoreWithEveryPrinterRemovedStaysEmpty) {
  struct Case {
    const char* label = "";
    Result<std::vector<ConfiguredPrinter>> loaded;
  };
  const Case cases[] = {{"empty", std::vector<ConfiguredPrinter>{}}, {"unreadable", Err{"SQLite database error: x"}}};
  // A printer is on offer, so that a discovery started by mistake would show up in the pool.
  backend_->set_listing(std::vector{listed("DS620", true, true)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // State and sink live through the whole loop, so the first pass's event must go before the
    // second is counted.
    sink_->clear();
    store_.loaded = c.loaded;
    store_.marked = true;
    initialize();
    EXPECT_TRUE(state_->printers.copy().empty());
    ASSERT_EQ(printer_events().size(), 1u);
    EXPECT_EQ(printer_events()[0], model::Json::array());
    EXPECT_EQ(backend_->listings(), 0);
    EXPECT_TRUE(store_.upserts.empty());
  }
}

TEST_F(PrinterPoolTest, FirstLaunchCreatesTheDefaultPrinterFromTheSystemsList) {
  testing::LogCapture log("app_lib::printer");
  store_.marked = Err{"SQLite database error: unreadable marker"};  // counts as never marked
  // The default is listed second, so code that simply took the first entry would fail here.
  backend_->set_listing(std::vector{listed("CP1500", false, true), listed("DS620", true, true)});
  backend_->set_status("DS620", info("OK", "Ribbon Low", true, PrinterState::Ready));

  initialize();

  const auto pool = state_->printers.copy();
  ASSERT_EQ(pool.size(), 1u);
  const auto& printer = pool[0];
  EXPECT_EQ(printer.id, "printer-default");
  EXPECT_EQ(printer.system_name, "DS620");
  EXPECT_EQ(printer.alias, "Default Printer");
  EXPECT_TRUE(printer.is_online);
  EXPECT_TRUE(printer.is_ready);
  EXPECT_EQ(printer.status, PrinterState::Ready);
  EXPECT_EQ(printer.paper_status, "OK");
  EXPECT_EQ(printer.ribbon_status, "Ribbon Low");
  EXPECT_EQ(printer.paper_size, "Auto");
  EXPECT_EQ(printer.cut_mode, model::CutMode::None);
  EXPECT_EQ(printer.active_jobs, 0u);
  EXPECT_TRUE(printer.enabled);
  EXPECT_TRUE(printer.is_default);
  EXPECT_EQ(printer.total_printed_count, std::optional<std::uint64_t>(0));
  EXPECT_TRUE(printer.last_seen);
  EXPECT_EQ(printer.ticket_path, (tickets_.path() / "tickets" / "printer-default.xml").string());

  ASSERT_EQ(store_.upserts.size(), 1u);
  EXPECT_EQ(store_.upserts[0].first.id, "printer-default");
  EXPECT_EQ(store_.upserts[0].second, 0u);
  EXPECT_EQ(store_.marks, 1);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"info Initialized first-launch default printer: 'Default Printer' "
                                                   "(DS620)"}));
  const auto events = printer_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], model::to_json(pool));
}

TEST_F(PrinterPoolTest, FirstLaunchWithoutADefaultTakesTheFirstListed) {
  backend_->set_listing(std::vector{listed("CP1500", false, true), listed("DS620", false, true)});
  backend_->set_status("CP1500", info("OK", "OK", true, PrinterState::Ready));
  initialize();
  const auto pool = state_->printers.copy();
  ASSERT_EQ(pool.size(), 1u);
  EXPECT_EQ(pool[0].system_name, "CP1500");
}

TEST_F(PrinterPoolTest, FirstLaunchStatusFailureFallsBackToTheListedOnlineFlag) {
  for (const bool online : {false, true}) {
    SCOPED_TRACE(online);
    backend_->set_listing(std::vector{listed("DS620", true, online)});  // no status scripted: the query fails
    // The store still reports no printers and no marker on the second pass, so this is a first
    // launch again. The pool must be replaced, since it would otherwise hold two printers.
    initialize();
    const auto pool = state_->printers.copy();
    ASSERT_EQ(pool.size(), 1u);
    EXPECT_EQ(pool[0].is_online, online);
    EXPECT_EQ(pool[0].is_ready, online);
    EXPECT_EQ(pool[0].status, online ? PrinterState::Ready : PrinterState::Offline);
    EXPECT_EQ(pool[0].paper_status, "OK");
    EXPECT_EQ(pool[0].ribbon_status, "OK");
  }
}

TEST_F(PrinterPoolTest, FirstLaunchWithoutPrintersOrListingWarnsAndTriesAgainNextStart) {
  struct Case {
    const char* label = "";
    Result<std::vector<SystemPrinter>> listing;
    const char* warning = "";
  };
  const Case cases[] = {
      {"no printers", std::vector<SystemPrinter>{},
       "warning No OS printers discovered during first-boot initialization"},
      {"listing failed", Err{"EnumPrintersW (Level 4) failed with error: 1722"},
       "warning Initial default printer discovery failed: EnumPrintersW (Level 4) failed with error: 1722"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::LogCapture log("app_lib::printer");
    backend_->set_listing(c.listing);
    initialize();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{c.warning}));
    // In both cases nothing is stored, marked or announced; leaving the marker unset is what lets
    // a later start try again.
    EXPECT_TRUE(state_->printers.copy().empty());
    EXPECT_TRUE(sink_->events().empty());
    EXPECT_TRUE(store_.upserts.empty());
    EXPECT_EQ(store_.marks, 0);
  }

  backend_->set_listing(std::vector{listed("DS620", true, true)});
  initialize();
  EXPECT_EQ(state_->printers.copy().size(), 1u);
  EXPECT_EQ(store_.marks, 1);
}

TEST_F(PrinterPoolTest, FirstLaunchStoreFailuresDoNotKeepThePrinterOutOfThePool) {
  // Upsert and mark both fail, and the pool and its event must come out as if they had worked.
  store_.fail_writes = true;
  backend_->set_listing(std::vector{listed("DS620", true, true)});
  initialize();
  EXPECT_EQ(state_->printers.copy().size(), 1u);
  EXPECT_EQ(printer_events().size(), 1u);
}

TEST_F(PrinterPoolTest, ThePoolSurvivesARestartThroughTheQueueDatabase) {
  auto db = queue::db::open_in_memory_queue_db();
  ASSERT_TRUE(db) << db.error().debug();
  DbPrinterStore<queue::db::QueueDb> store(*db);
  backend_->set_listing(std::vector{listed("DS620", true, true)});
  backend_->set_status("DS620", info("OK", "OK", true, PrinterState::Ready));
  // No tickets folder callback is given; creating the printer must work without one.
  initialize_printer_pool(manager_, *state_, store, {});
  ASSERT_EQ(state_->printers.copy().size(), 1u);

  // The next start finds the record and the marker and only refreshes.
  auto restarted = std::make_shared<state::AppState>(state::AppSettings::defaults("TEST-BOOTH"));
  backend_->set_status("DS620", info("Paper Out", "OK", true, PrinterState::PaperOut));
  initialize_printer_pool(manager_, *restarted, store, {});
  // The new AppState holds nothing from the first run, so what is in its pool came through the
  // database.
  const auto pool = restarted->printers.copy();
  ASSERT_EQ(pool.size(), 1u);
  EXPECT_EQ(pool[0].id, "printer-default");
  EXPECT_EQ(pool[0].status, PrinterState::PaperOut);
  EXPECT_EQ(backend_->listings(), 1);
}

TEST_F(PrinterPoolTest, APollAppliesResultsByIdAndAnnouncesOnlyChanges) {
  // Offline together with PaperOut is a mix that a failed query would not produce, so a needless
  // rewrite to Offline would show.
  auto offline_already = stored("p3", "Gone");
  offline_already.is_online = false;
  offline_already.is_ready = false;
  offline_already.status = PrinterState::PaperOut;
  state_->printers.set(
      {stored("p1", "DS620"), stored("p2", "Unplugged"), offline_already, stored("p4", "Disabled", false)});
  backend_->set_status("DS620", info("OK", "Ribbon Out", true, PrinterState::RibbonOut));

  poll_printer_status(*backend_, *state_);

  EXPECT_EQ(backend_->queried(), (std::vector<std::string>{"DS620", "Unplugged", "Gone"}));
  const auto pool = state_->printers.copy();
  EXPECT_EQ(pool[0].status, PrinterState::RibbonOut);
  EXPECT_EQ(pool[0].ribbon_status, "Ribbon Out");
  EXPECT_NE(pool[0].last_seen, "stored");
  // A failed query takes an online printer offline, touching nothing else.
  EXPECT_FALSE(pool[1].is_online);
  EXPECT_FALSE(pool[1].is_ready);
  EXPECT_EQ(pool[1].status, PrinterState::Offline);
  EXPECT_EQ(pool[1].paper_status, "OK");
  EXPECT_NE(pool[1].last_seen, "stored");
  // Already offline: left exactly as it was.
  EXPECT_EQ(pool[2].status, PrinterState::PaperOut);
  EXPECT_EQ(pool[2].last_seen, "stored");
  // Disabled: not asked, not changed.
  EXPECT_EQ(pool[3].last_seen, "stored");
  const auto events = printer_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], model::to_json(pool));

  // The same answers again change nothing and announce nothing.
  sink_->clear();
  poll_printer_status(*backend_, *state_);
  EXPECT_TRUE(sink_->events().empty());
  EXPECT_EQ(model::to_json(state_->printers.copy()), model::to_json(pool));
}

TEST_F(PrinterPoolTest, APollKeepsEditsMadeWhileItQueriedAndSkipsRemovedPrinters) {
  state_->printers.set({stored("p1", "DS620"), stored("p2", "CP1500")});
  backend_->set_status("DS620", info("Paper Jam", "OK", true, PrinterState::PaperOut));
  backend_->set_status("CP1500", info("Paper Out", "OK", true, PrinterState::PaperOut));
  // The poll takes its list of printers before the first answer, so the edit made here falls
  // between reading and applying.
  backend_->set_query_hook([this](std::string_view name) {
    if (name != "DS620") return;
    // The operator edits p1, removes p2 and adds p3 while the spooler answers.
    state_->printers.write([](std::vector<ConfiguredPrinter>& list) {
      list[0].alias = "Edited";
      list.erase(list.begin() + 1);
      // p3 moves into index 1, which p2 held when the poll began. Results applied by position
      // would give p3 the CP1500 answer.
      list.push_back(stored("p3", "New"));
    });
  });

  poll_printer_status(*backend_, *state_);

  const auto pool = state_->printers.copy();
  ASSERT_EQ(pool.size(), 2u);
  EXPECT_EQ(pool[0].alias, "Edited");
  EXPECT_EQ(pool[0].paper_status, "Paper Jam");
  EXPECT_EQ(pool[1].id, "p3");
  EXPECT_EQ(pool[1].last_seen, "stored");
  // CP1500 is still asked, although it has been removed; its answer finds no p2 and is dropped.
  EXPECT_EQ(backend_->queried(), (std::vector<std::string>{"DS620", "CP1500"}));
}

// Time that moves only when the test says so.
class ManualPollClock final : public PollClock {
 public:
  std::chrono::steady_clock::time_point now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  // Token and deadline are published under the same lock the wait uses, so a test that sees the
  // deadline knows that advance() will reach this thread. The wait ends when time reaches the
  // deadline or a stop is requested; a deadline already passed returns without blocking.
  void wait_until(std::chrono::steady_clock::time_point deadline, std::stop_token stop) override {
    std::unique_lock lock(mutex_);
    stop_ = stop;
    waiting_for_ = deadline;
    changed_.wait(lock, stop, [&] { return now_ >= deadline; });
    // Cleared so that waiting_for() is empty during a poll and the test cannot mistake an old
    // deadline for a new wait.
    waiting_for_.reset();
  }
  // Also called from a query hook, on the monitor's own thread; that works because the lock is not
  // held between waits.
  void advance(std::chrono::steady_clock::duration by) {
    std::lock_guard lock(mutex_);
    now_ += by;
    changed_.notify_all();
  }
  // The deadline the monitor waits for, when it waits.
  std::optional<std::chrono::steady_clock::time_point> waiting_for() {
    std::lock_guard lock(mutex_);
    return waiting_for_;
  }
  // Whether a stop was requested of the monitor that last waited here.
  bool stop_requested() {
    std::lock_guard lock(mutex_);
    // The token shares its state with the stop source it came from, so a request made after the
    // wait is seen too. Before the first wait the token is empty and reports no stop.
    return stop_.stop_requested();
  }
  // Declared before now_, which is initialised from it. Tests give deadlines as offsets from this
  // point.
  const std::chrono::steady_clock::time_point start{std::chrono::hours(1000)};

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::chrono::steady_clock::time_point now_ = start;
  std::optional<std::chrono::steady_clock::time_point> waiting_for_;
  std::stop_token stop_;
};

TEST_F(PrinterPoolTest, MonitorPollsAtOnceThenOnScheduleAndCatchesUpMissedTicksBackToBack) {
  constexpr auto Interval = 10s;
  auto clock = std::make_shared<ManualPollClock>();
  state_->printers.set({stored("p1", "DS620")});
  backend_->set_status("DS620", info("OK", "OK", true, PrinterState::Ready));
  std::atomic<int> polls = 0;
  backend_->set_query_hook([&](std::string_view) {
    // The second poll overruns by two and a half intervals.
    if (++polls == 2) clock->advance(Interval * 5 / 2);
  });
  // The count alone is not enough, as it rises inside the query, before the poll has finished. The
  // matching deadline shows that the monitor is back in its wait, and only then can the clock be
  // advanced with a predictable result.
  const auto polled = [&](int count, std::chrono::steady_clock::duration next) {
    return testing::wait_for([&] { return polls == count && clock->waiting_for() == clock->start + next; });
  };

  StatusMonitor monitor(backend_, *state_, Interval, clock);
  EXPECT_TRUE(polled(1, Interval)) << polls;  // the first tick does not wait
  clock->advance(Interval);
  // Ticks 2 and 3 fell due during the second poll and follow it without waiting; then the
  // schedule goes on from the start, not from the late polls.
  EXPECT_TRUE(polled(4, 4 * Interval)) << polls;
  // 35 + 5 = 40 s is exactly when the next tick is due, so one more poll runs and the following
  // one waits for 50 s.
  clock->advance(Interval / 2);
  EXPECT_TRUE(polled(5, 5 * Interval)) << polls;
  monitor.stop();
  EXPECT_EQ(polls, 5);
}

TEST_F(PrinterPoolTest, MonitorStartedWithAZeroIntervalPollsAtOnceAndThenEverySecond) {
  auto clock = std::make_shared<ManualPollClock>();
  state_->printers.set({stored("p1", "DS620")});
  // Both polls get this answer. The first takes the printer offline and is announced; the second
  // changes nothing, which is why one event is expected.
  backend_->set_status("DS620", info("OK", "OK", false, PrinterState::Offline));
  const auto polled = [&](std::size_t count, std::chrono::steady_clock::duration next) {
    return testing::wait_for(
        [&] { return backend_->queried().size() == count && clock->waiting_for() == clock->start + next; });
  };
  std::vector<std::string> lines;
  {
    testing::LogCapture log("app_lib::printer");
    auto monitor = start_status_monitor(manager_, *state_, 0s, clock);
    EXPECT_TRUE(polled(1, 1s));
    clock->advance(1s);
    EXPECT_TRUE(polled(2, 2s));
    monitor->stop();
    lines = log.lines();
  }
  EXPECT_FALSE(state_->printers.copy()[0].is_online);
  EXPECT_EQ(printer_events().size(), 1u);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"warning Printer status poll interval of 0s is too short; polling every 1s",
                                      "info Printer hardware telemetry poller initialized (interval: 1s)"}));
}

TEST_F(PrinterPoolTest, StoppingTheMonitorAbandonsThePollAfterTheQueryInProgress) {
  auto clock = std::make_shared<ManualPollClock>();
  state_->printers.set({stored("p1", "DS620"), stored("p2", "CP1500"), stored("p3", "QW410")});
  for (const char* name : {"DS620", "CP1500", "QW410"}) {
    backend_->set_status(name, info("Paper Out", "OK", true, PrinterState::PaperOut));
  }
  const auto before = model::to_json(state_->printers.copy());
  // The first query hangs, as one does when the spooler stops answering, until the test lets it go.
  std::mutex mutex;
  std::condition_variable released_cv;
  bool released = false;
  backend_->set_query_hook([&](std::string_view) {
    std::unique_lock lock(mutex);
    released_cv.wait(lock, [&] { return released; });
  });
  const auto release = [&] {
    std::lock_guard lock(mutex);
    released = true;
    released_cv.notify_all();
  };

  StatusMonitor monitor(backend_, *state_, 10s, clock);
  ASSERT_TRUE(testing::wait_for([&] { return backend_->queried().size() == 1; }));
  std::atomic<bool> stopped = false;
  // stop() does not return while the query runs, so it needs a thread of its own; otherwise
  // release() would never be reached.
  std::jthread stopper([&] {
    monitor.stop();
    stopped = true;
  });
  // This relies on the monitor having given its token to wait_until() for the first tick, which
  // was due at once, before it began this poll. Seeing the request here makes sure that the
  // release comes after the stop.
  EXPECT_TRUE(testing::wait_for([&] { return clock->stop_requested(); }));
  EXPECT_FALSE(stopped);  // the query in progress still runs
  release();
  EXPECT_TRUE(testing::wait_for([&] { return stopped.load(); }));
  stopper.join();

  // CP1500 and QW410 are not asked, and even the answer DS620 did give is thrown away, so pool and
  // events stay as they were.
  EXPECT_EQ(backend_->queried(), (std::vector<std::string>{"DS620"}));
  EXPECT_EQ(model::to_json(state_->printers.copy()), before);
  EXPECT_TRUE(sink_->events().empty());
}

TEST_F(PrinterPoolTest, StoppingTheMonitorDoesNotWaitForTheNextTick) {
  state_->printers.set({stored("p1", "DS620")});
  // Runs on the real clock with an hour to the next tick. The 30 s limit leaves room for a slow
  // machine, while a stop that sat out the wait would miss it by far.
  auto monitor = start_status_monitor(manager_, *state_, 3600s);
  ASSERT_TRUE(testing::wait_for([&] { return backend_->queried().size() == 1; }));
  const auto stopping = std::chrono::steady_clock::now();
  monitor->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 30s);
  EXPECT_EQ(backend_->queried().size(), 1u);
}

TEST(PollInterval, StoredSecondsBecomeAPeriodOfOneSecondToOneDay) {
  // The limit has to act on the unsigned value: UINT64_MAX turned into signed 64-bit seconds first
  // would be -1 and fall to the lower limit of 1 s instead of the upper one of a day.
  const std::pair<std::uint64_t, std::chrono::seconds> cases[] = {
      {0, 1s}, {1, 1s}, {3, 3s}, {86'400, 86'400s}, {86'401, 86'400s}, {UINT64_MAX, 86'400s}};
  for (const auto& [stored_secs, period] : cases) {
    SCOPED_TRACE(stored_secs);
    EXPECT_EQ(poll_interval(stored_secs), period);
  }
}

}  // namespace
}  // namespace tavrin::printer
