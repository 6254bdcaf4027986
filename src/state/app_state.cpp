/*
 * Holds the live state and announces its changes as UI events. Most changes follow one pattern:
 * alter the value under its own lock, take what the event needs, release the lock, then emit
 * through the sink. The last print is the exception and emits while locked. Client expiry, client
 * registration and the uptime share one clock, which a caller may replace. The status record is
 * gathered from nearly all of these parts under nested read locks.
 */
#include "state/app_state.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "base/logging.h"
#include "base/version.h"
#include "model/ids.h"
#include "model/messages.h"
#include "model/time_text.h"

namespace tavrin::state {

namespace {
const base::NamedLogger state_log{"app_lib::state"};
}  // namespace

using model::JobStatus;

// started_at is declared before clock_ and so is initialised first: it calls the clock before
// clock_ moves it away. Swapping the two members would leave started_at an emptied function to
// test. Without a clock, both use the steady clock.
AppState::AppState(AppSettings initial_settings, SteadyClock clock)
    : settings(std::move(initial_settings)),
      started_at(clock ? clock() : std::chrono::steady_clock::now()),
      clock_(clock ? std::move(clock) : SteadyClock([] { return std::chrono::steady_clock::now(); })) {}

// Waits for an emit in progress, since emit holds this lock while it calls the sink; a sink that
// called this from its own emit would deadlock.
void AppState::set_event_sink(std::shared_ptr<EventSink> sink) { sink_.set(std::move(sink)); }

std::shared_ptr<EventSink> AppState::event_sink() const { return sink_.copy(); }

void AppState::emit(std::string_view event, model::Json payload) const {
  sink_.read([&](const std::shared_ptr<EventSink>& sink) {
    if (!sink) return;
    try {
      sink->emit(event, std::move(payload));
    } catch (...) {
      // A sink that cannot deliver loses the event; the operation that raised it still stands.
    }
  });
}

void AppState::emit_printers(std::string_view event, const std::vector<model::ConfiguredPrinter>& list) const {
  emit(event, model::to_json(list));
}
void AppState::emit_job(std::string_view event, const model::PrintJob& job) const { emit(event, model::to_json(job)); }
void AppState::emit_jobs(std::string_view event, const std::vector<model::PrintJob>& list) const {
  emit(event, model::to_json(list));
}
void AppState::emit_server_status(std::string_view event, const model::ServerStatus& status) const {
  emit(event, model::to_json(status));
}
void AppState::emit_activity(const model::ActivityEntry& entry) const {
  emit(events::ActivityLog, model::to_json(entry));
}
void AppState::emit_count(std::string_view event, std::uint64_t count) const { emit(event, model::Json(count)); }

// The entry is copied into the log because it is still needed for the event, which goes out after
// the log's lock is released.
void AppState::log_activity(const std::string& message, const std::string& level) {
  state_log->info("[Activity] {}", message);
  model::ActivityEntry entry{model::new_uuid(), model::now_rfc3339_utc(), message, level};
  activity_log_.write([&](std::deque<model::ActivityEntry>& log) {
    // Room is made before the push, so the log stays within its limit: at 200 entries the oldest
    // goes and the new one makes 200 again.
    if (log.size() >= ActivityLogCapacity) log.pop_front();
    log.push_back(entry);
  });
  emit_activity(entry);
}

std::vector<model::ActivityEntry> AppState::activity_log_snapshot() const {
  return activity_log_.read([](const std::deque<model::ActivityEntry>& log) {
    return std::vector<model::ActivityEntry>(log.begin(), log.end());
  });
}

// The caller must hold the client map's write lock. An entry exactly 60 seconds old is already
// gone; one of 59 seconds still counts.
std::size_t AppState::expire_clients(std::map<std::string, std::chrono::steady_clock::time_point>& clients,
                                     std::chrono::steady_clock::time_point now) {
  std::erase_if(clients, [now](const auto& entry) { return now - entry.second >= ClientWindow; });
  return clients.size();
}

// Each call renews the address's time, so a station stays known while its calls come less than 60
// seconds apart. After a longer silence it counts as new and is announced again.
void AppState::register_client(const std::string& address) {
  const auto now = clock_();
  const bool known = clients_.write([&](auto& clients) {
    expire_clients(clients, now);
    // Expired entries are gone by now, so a live one is evicted only when the map is really full.
    // A known address needs no room: at 1024 entries it is just renewed, while a new one replaces
    // the oldest and leaves 1024.
    if (clients.size() >= ClientMapCapacity && !clients.contains(address)) {
      const auto oldest = std::min_element(clients.begin(), clients.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
      clients.erase(oldest);
    }
    auto [it, inserted] = clients.insert_or_assign(address, now);
    return !inserted;
  });
  // The rest runs after the client lock is released: connected_clients_count takes that same lock,
  // which is not recursive, and would deadlock inside the lambda.
  if (known) return;
  const auto message =
      model::format_message(model::Message::TabletStationConnected, model::language_for(is_indonesian()), address);
  log_activity(message, "info");
  emit_count(events::ConnectedClientsChanged, connected_clients_count());
}

// Needs the write lock although it only reports a number, because it removes expired entries
// first.
std::uint64_t AppState::connected_clients_count() {
  const auto now = clock_();
  return clients_.write([&](auto& clients) { return static_cast<std::uint64_t>(expire_clients(clients, now)); });
}

void AppState::set_last_print(std::string data_url) {
  last_print_.write([&](std::optional<std::string>& last) {
    // Copied here and moved on the next line; the other order would store a moved-from string.
    // Emitting under the lock keeps events in the order in which the values were stored.
    last = data_url;
    emit(events::LastPrintUpdated, model::Json(std::move(data_url)));
  });
}

std::optional<std::string> AppState::last_print() const { return last_print_.copy(); }

std::uint64_t AppState::add_total_prints(std::uint64_t copies) {
  // fetch_add returns the total before the addition: 10 with 3 copies gives 10, so 13 is
  // announced. Loading the total again could include another thread's copies.
  const auto total = total_prints_.fetch_add(copies) + copies;
  emit_count(events::TotalPrintsUpdated, total);
  return total;
}

// The lambda returns the list by value, so the snapshot is copied under the same lock as the
// change and can be emitted after release.
void AppState::adjust_active_jobs(const std::string& printer_id, std::int32_t change) {
  auto snapshot = printers.write([&](std::vector<model::ConfiguredPrinter>& list) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.id == printer_id; });
    if (it != list.end()) {
      // Held within the counter's range in both directions instead of wrapping around.
      const std::int64_t next = std::int64_t{it->active_jobs} + change;
      // The sum is formed in 64 bits, so it can go below zero before it is clamped: 0 jobs with a
      // change of -1 gives -1 and is stored as 0.
      it->active_jobs = static_cast<std::uint32_t>(
          std::clamp<std::int64_t>(next, 0, std::int64_t{std::numeric_limits<std::uint32_t>::max()}));
    }
    return list;
  });
  emit_printers(events::PrinterStatusUpdated, snapshot);
}

void AppState::add_printed_count(const std::string& printer_id, std::uint64_t count) {
  auto snapshot = printers.write([&](std::vector<model::ConfiguredPrinter>& list) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.id == printer_id; });
    // A printer without a count starts from zero: no value plus 3 becomes 3.
    if (it != list.end()) it->total_printed_count = it->total_printed_count.value_or(0) + count;
    return list;
  });
  emit_printers(events::PrinterStatusUpdated, snapshot);
}

// Takes the settings lock, so it must not be called from inside a settings write.
bool AppState::is_indonesian() const {
  return settings.read([](const AppSettings& s) { return s.language == "id"; });
}

model::ServerStatus AppState::build_server_status(const platform::HostFacts& host) {
  // Asked of the host before any lock is taken: neither depends on the shared state.
  auto ip = host.local_ip();
  auto computer_name = host.computer_name();
  // The three read locks stay held together, so the settings, printers and jobs in the record
  // belong to one moment. Other code that nests them must keep this order.
  return settings.read([&](const AppSettings& s) {
    return printers.read([&](const std::vector<model::ConfiguredPrinter>& pool) {
      return jobs.read([&](const std::vector<model::PrintJob>& mirror) {
        model::ServerStatus status;
        const bool running = server_running.load();
        status.is_running = running;
        status.port = s.port;
        const auto https = servers.https();
        if (https && !https->is_finished()) status.https_port = https->port();
        const auto https_again = servers.https();
        status.https_active = https_again && !https_again->is_finished();
        status.ip = std::move(ip);
        status.server_name = s.mdns_service_name;
        status.version = std::string(base::AppVersion);
        status.mdns_active = running && mdns.is_running();
        status.active_printers = static_cast<std::uint32_t>(
            std::count_if(pool.begin(), pool.end(), [](const auto& p) { return p.enabled && p.is_online; }));
        status.queue_length = static_cast<std::uint32_t>(std::count_if(mirror.begin(), mirror.end(), [](const auto& j) {
          return j.status == JobStatus::Pending || j.status == JobStatus::Spooling;
        }));
        status.computer_name = std::move(computer_name);
        // Takes the client map's write lock inside the other three, so code holding the client
        // lock must not ask for settings, printers or jobs.
        status.connected_clients = connected_clients_count();
        status.total_prints = total_prints_.load();
        status.last_printed_thumbnail = last_print_.copy();
        if (running) {
          // Whole seconds since this state was built, rounded down: 59.9 gives 59. Stopping and
          // starting the server does not reset it; while stopped, the field is left untouched.
          status.uptime_seconds = static_cast<std::uint64_t>(
              std::chrono::duration_cast<std::chrono::seconds>(clock_() - started_at).count());
        }
        return status;
      });
    });
  });
}

}  // namespace tavrin::state
