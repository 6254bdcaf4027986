#include "printer/printer_pool.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/logging.h"
#include "model/time_text.h"
#include "state/event_sink.h"

namespace tavrin::printer {
namespace {

using model::ConfiguredPrinter;

constexpr std::chrono::seconds ShortestInterval{1};
constexpr std::chrono::seconds LongestInterval{24 * 60 * 60};

const base::NamedLogger pool_log{"app_lib::printer"};

void apply_status(ConfiguredPrinter& printer, const PrinterStatusInfo& info) {
  printer.is_online = info.is_online;
  printer.is_ready = info.is_ready;
  printer.status = info.state;
  printer.paper_status = info.paper_status;
  printer.ribbon_status = info.ribbon_status;
}

bool differs(const ConfiguredPrinter& printer, const PrinterStatusInfo& info) {
  return printer.is_online != info.is_online || printer.is_ready != info.is_ready || printer.status != info.state ||
         printer.paper_status != info.paper_status || printer.ribbon_status != info.ribbon_status;
}

void replace_pool(state::AppState& state, const std::vector<ConfiguredPrinter>& pool) {
  state.printers.set(pool);
  state.emit_printers(state::events::PrinterStatusUpdated, pool);
}

void refresh_pool(PrinterBackend& backend, state::AppState& state, std::vector<ConfiguredPrinter> pool) {
  for (auto& printer : pool) {
    // A printer that cannot be asked keeps what the store gave it.
    if (const auto info = backend.query_printer_status(printer.system_name)) apply_status(printer, *info);
    printer.last_seen = model::now_rfc3339_local();
  }
  replace_pool(state, pool);
}

void create_first_printer(PrinterBackend& backend, state::AppState& state, PrinterStore& store,
                          const TicketsDir& tickets_dir) {
  const auto listed = backend.enumerate_printers();
  if (!listed) {
    pool_log->warn("Initial default printer discovery failed: {}", listed.error());
    return;
  }
  if (listed->empty()) {
    pool_log->warn("No OS printers discovered during first-boot initialization");
    return;
  }
  const auto marked_default =
      std::find_if(listed->begin(), listed->end(), [](const model::SystemPrinter& p) { return p.is_default; });
  const model::SystemPrinter& chosen = marked_default != listed->end() ? *marked_default : listed->front();

  ConfiguredPrinter printer;
  printer.id = "printer-default";
  printer.system_name = chosen.system_name;
  printer.alias = "Default Printer";
  printer.paper_size = "Auto";
  printer.cut_mode = model::CutMode::None;
  printer.active_jobs = 0;
  printer.enabled = true;
  printer.is_default = true;
  printer.total_printed_count = 0;
  if (tickets_dir) printer.ticket_path = (tickets_dir() / "printer-default.xml").string();

  if (const auto info = backend.query_printer_status(chosen.system_name)) {
    apply_status(printer, *info);
  } else {
    printer.paper_status = "OK";
    printer.ribbon_status = "OK";
    printer.is_online = chosen.is_online;
    printer.is_ready = chosen.is_online;
    printer.status = chosen.is_online ? model::PrinterState::Ready : model::PrinterState::Offline;
  }
  printer.last_seen = model::now_rfc3339_local();

  // The printer joins the pool even when it cannot be stored; the set-up then runs again at the
  // next start unless the record or the marker made it.
  (void)store.upsert_configured_printer(printer, 0);
  (void)store.mark_printers_initialized();

  pool_log->info("Initialized first-launch default printer: '{}' ({})", printer.alias, printer.system_name);
  replace_pool(state, {printer});
}

class SystemPollClock final : public PollClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }

  void wait_until(std::chrono::steady_clock::time_point deadline, std::stop_token stop) override {
    std::unique_lock lock(mutex_);
    wake_.wait_until(lock, stop, deadline, [] { return false; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any wake_;
};

}  // namespace

void initialize_printer_pool(const PrinterManager& manager, state::AppState& state, PrinterStore& store,
                             const TicketsDir& tickets_dir) {
  // Store failures are not reported: an unreadable pool starts empty, an unreadable marker counts
  // as never set.
  auto loaded = store.load_configured_printers();
  std::vector<ConfiguredPrinter> pool = loaded ? std::move(*loaded) : std::vector<ConfiguredPrinter>{};
  const auto marked = store.are_printers_initialized();
  const bool initialized = marked && *marked;

  // Once marked, an emptied pool stays empty: the operator removed the printers on purpose.
  if (!pool.empty() || initialized) {
    refresh_pool(*manager.backend, state, std::move(pool));
  } else {
    create_first_printer(*manager.backend, state, store, tickets_dir);
  }
}

void poll_printer_status(PrinterBackend& backend, state::AppState& state, const std::stop_token& stop) {
  // Query from a copy so no spooler call happens under the list's lock; printers edited, added or
  // removed meanwhile keep their configuration, wait for the next poll, or are skipped.
  const auto snapshot = state.printers.copy();
  std::vector<std::pair<std::string, Result<PrinterStatusInfo>>> results;
  for (const auto& printer : snapshot) {
    if (!printer.enabled) continue;
    // Each query can block for the spooler's time-outs; checking between them bounds a shutdown
    // by one query rather than one per printer.
    if (stop.stop_requested()) return;
    results.emplace_back(printer.id, backend.query_printer_status(printer.system_name));
  }
  // A stopped poll is dropped whole, even after its last query: nothing is applied or announced on
  // the way out.
  if (results.empty() || stop.stop_requested()) return;

  const auto now = model::now_rfc3339_local();
  auto changed =
      state.printers.write([&](std::vector<ConfiguredPrinter>& list) -> std::optional<std::vector<ConfiguredPrinter>> {
        bool any = false;
        for (const auto& [id, result] : results) {
          const auto it =
              std::find_if(list.begin(), list.end(), [&id = id](const ConfiguredPrinter& p) { return p.id == id; });
          if (it == list.end()) continue;
          if (!result) {
            // An unreachable printer goes offline once; one already offline is left as it is.
            if (!it->is_online) continue;
            it->is_online = false;
            it->is_ready = false;
            it->status = model::PrinterState::Offline;
          } else {
            if (!differs(*it, *result)) continue;
            apply_status(*it, *result);
          }
          it->last_seen = now;
          any = true;
        }
        if (!any) return std::nullopt;
        return list;
      });
  if (changed) state.emit_printers(state::events::PrinterStatusUpdated, *changed);
}

std::shared_ptr<PollClock> system_poll_clock() { return std::make_shared<SystemPollClock>(); }

StatusMonitor::StatusMonitor(std::shared_ptr<PrinterBackend> backend, std::shared_ptr<state::AppState> state,
                             std::chrono::steady_clock::duration interval, std::shared_ptr<PollClock> clock)
    : backend_(std::move(backend)),
      state_(std::move(state)),
      interval_(std::max(interval, std::chrono::steady_clock::duration{1})),
      clock_(std::move(clock)),
      thread_([this](const std::stop_token& stop) { printer_telemetry_poller(stop); }) {}

StatusMonitor::~StatusMonitor() { stop(); }

void StatusMonitor::stop() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void StatusMonitor::printer_telemetry_poller(const std::stop_token& stop) {
  // Ticks follow a fixed schedule from the start: the first is due at once, and a tick whose time
  // passed during a long poll is due immediately, so missed ticks run back to back until caught up.
  auto next_tick = clock_->now();
  pool_log->info("Printer hardware telemetry poller initialized (interval: {}s)",
                 std::chrono::duration_cast<std::chrono::seconds>(interval_).count());
  while (true) {
    clock_->wait_until(next_tick, stop);
    if (stop.stop_requested()) return;
    try {
      poll_printer_status(*backend_, *state_, stop);
    } catch (const std::exception& error) {
      pool_log->error("Printer status poll failed: {}", error.what());
    } catch (...) {
      pool_log->error("Printer status poll failed");
    }
    next_tick += interval_;
  }
}

std::chrono::seconds poll_interval(std::uint64_t poll_interval_secs) {
  const auto shortest = static_cast<std::uint64_t>(ShortestInterval.count());
  const auto longest = static_cast<std::uint64_t>(LongestInterval.count());
  return std::chrono::seconds(static_cast<std::int64_t>(std::clamp(poll_interval_secs, shortest, longest)));
}

std::unique_ptr<StatusMonitor> start_status_monitor(const PrinterManager& manager,
                                                    std::shared_ptr<state::AppState> state,
                                                    std::chrono::seconds interval, std::shared_ptr<PollClock> clock) {
  if (interval < ShortestInterval) {
    pool_log->warn("Printer status poll interval of {}s is too short; polling every {}s", interval.count(),
                   ShortestInterval.count());
  }
  return std::make_unique<StatusMonitor>(manager.backend, std::move(state),
                                         std::clamp(interval, ShortestInterval, LongestInterval), std::move(clock));
}

}  // namespace tavrin::printer
