#pragma once

// The printer pool's live side: the first-launch set-up, the start-up refresh and the status
// monitor that keeps every enabled printer's status current. Every change reaches the UI as
// "printer-status-updated" with the whole list. (The active-job and printed counters live on the
// shared state itself.)

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/result.h"
#include "model/records.h"
#include "printer/printer_manager.h"
#include "state/app_state.h"

namespace tavrin::printer {

// The store operations the pool needs; the queue database serves them through DbPrinterStore.
class PrinterStore {
 public:
  virtual ~PrinterStore() = default;
  virtual Result<std::vector<model::ConfiguredPrinter>> load_configured_printers() = 0;
  virtual Result<bool> are_printers_initialized() = 0;
  virtual Status upsert_configured_printer(const model::ConfiguredPrinter& printer, std::size_t sort_order) = 0;
  virtual Status mark_printers_initialized() = 0;
};

// Any database with those four operations (the queue database) as a PrinterStore. A template so
// that this library does not depend on the queue's.
template <class Db>
class DbPrinterStore final : public PrinterStore {
 public:
  explicit DbPrinterStore(std::shared_ptr<Db> db) : db_(std::move(db)) {}

  Result<std::vector<model::ConfiguredPrinter>> load_configured_printers() override {
    auto loaded = db_->load_configured_printers();
    if (!loaded) return Err{to_string(loaded.error())};
    return std::move(*loaded);
  }
  Result<bool> are_printers_initialized() override {
    const auto marked = db_->are_printers_initialized();
    if (!marked) return Err{to_string(marked.error())};
    return *marked;
  }
  Status upsert_configured_printer(const model::ConfiguredPrinter& printer, std::size_t sort_order) override {
    const auto stored = db_->upsert_configured_printer(printer, sort_order);
    if (!stored) return Err{to_string(stored.error())};
    return {};
  }
  Status mark_printers_initialized() override {
    const auto stored = db_->mark_printers_initialized();
    if (!stored) return Err{to_string(stored.error())};
    return {};
  }

 private:
  std::shared_ptr<Db> db_;
};

// The tickets folder (created on the way); the pool asks for it only on the first launch.
using TicketsDir = std::function<std::filesystem::path()>;

// Start-up, on the start-up thread, before the worker and the monitor run. Loads the pool and
// refreshes every printer's status once; on the very first launch (nothing stored, never marked)
// creates the pool's one printer from the system's printer list instead. Blocks for the queries.
void initialize_printer_pool(const PrinterManager& manager, state::AppState& state, PrinterStore& store,
                             const TicketsDir& tickets_dir);

// One poll of the status monitor: queries every enabled printer from a copy of the list, then
// applies the results by id to the current list and announces it when anything changed. A stop
// requested meanwhile abandons the poll after the query in progress, applying nothing.
void poll_printer_status(PrinterBackend& backend, state::AppState& state, const std::stop_token& stop = {});

// The monitor's time: a steady clock and an interruptible wait.
class PollClock {
 public:
  virtual ~PollClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  // Returns at the deadline (at once when it has passed) or as soon as a stop is requested.
  virtual void wait_until(std::chrono::steady_clock::time_point deadline, std::stop_token stop) = 0;
};

std::shared_ptr<PollClock> system_poll_clock();

// The status monitor: one thread that polls at a fixed schedule. The first poll runs at once;
// ticks missed while a poll overran run one after another until the schedule is caught up.
class StatusMonitor {
 public:
  StatusMonitor(std::shared_ptr<PrinterBackend> backend, std::shared_ptr<state::AppState> state,
                std::chrono::steady_clock::duration interval, std::shared_ptr<PollClock> clock = system_poll_clock());
  ~StatusMonitor();
  StatusMonitor(const StatusMonitor&) = delete;
  StatusMonitor& operator=(const StatusMonitor&) = delete;

  // Ends the monitor after the printer query in progress, if any, and joins it.
  void stop();

 private:
  void printer_telemetry_poller(const std::stop_token& stop);

  std::shared_ptr<PrinterBackend> backend_;
  std::shared_ptr<state::AppState> state_;
  std::chrono::steady_clock::duration interval_;
  std::shared_ptr<PollClock> clock_;
  std::jthread thread_;
};

// The stored poll interval as a monitor period: at least one second (a period of 0 would poll
// without pause), at most one day (keeps the schedule's arithmetic far from overflow).
std::chrono::seconds poll_interval(std::uint64_t poll_interval_secs);

// Starts the monitor over the manager's backend; the caller keeps it and stops it at shutdown.
std::unique_ptr<StatusMonitor> start_status_monitor(const PrinterManager& manager,
                                                    std::shared_ptr<state::AppState> state,
                                                    std::chrono::seconds interval,
                                                    std::shared_ptr<PollClock> clock = system_poll_clock());

}  // namespace tavrin::printer
