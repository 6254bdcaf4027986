#pragma once

// The one shared state of the program: data only, no services. The composition root owns it and
// hands references to every handler, command and task, and it stops every thread that holds one
// before it releases the state. Each member has its own guard; no lock covers the whole state.
//
// Lock order where locks nest: settings -> printers -> jobs (status record, read locks), then
// briefly the service slots, the client map and the last print; printers -> database; jobs ->
// database (a job's stored row and its mirror change together); last print -> event sink; jobs ->
// event sink. Every other lock is taken alone.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "platform/host_facts.h"
#include "state/app_settings.h"
#include "state/event_sink.h"
#include "state/guarded.h"
#include "state/job_mirror.h"
#include "state/service_slots.h"

namespace tavrin::state {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

inline constexpr std::size_t ActivityLogCapacity = 200;
inline constexpr std::chrono::seconds ClientWindow{60};
// Client addresses come from forwarding headers anyone can write: past this many in the window the
// one seen longest ago makes room, so forged addresses cannot grow the map without end.
inline constexpr std::size_t ClientMapCapacity = 1024;

class AppState {
 public:
  explicit AppState(AppSettings settings, SteadyClock clock = {});
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
  ~AppState() = default;

  Guarded<std::vector<model::ConfiguredPrinter>> printers;
  JobMirror jobs;  // written only by the queue's job transitions
  Guarded<AppSettings> settings;
  std::atomic<bool> server_running{false};
  const std::chrono::steady_clock::time_point started_at;
  ServerHandles servers;
  MdnsSlot mdns;

  // Events raised before a sink is set are dropped, never queued.
  void set_event_sink(std::shared_ptr<EventSink> sink);
  std::shared_ptr<EventSink> event_sink() const;

  void emit_printers(std::string_view event, const std::vector<model::ConfiguredPrinter>& list) const;
  void emit_job(std::string_view event, const model::PrintJob& job) const;
  void emit_jobs(std::string_view event, const std::vector<model::PrintJob>& list) const;
  void emit_server_status(std::string_view event, const model::ServerStatus& status) const;
  void emit_activity(const model::ActivityEntry& entry) const;
  void emit_count(std::string_view event, std::uint64_t count) const;

  // Activity log: the newest 200 entries, oldest first.
  void log_activity(const std::string& message, const std::string& level);
  std::vector<model::ActivityEntry> activity_log_snapshot() const;

  // Booth stations seen in the last 60 seconds; a new one is logged and announced.
  void register_client(const std::string& address);
  std::uint64_t connected_clients_count();

  // The data URL of the last printed photo.
  void set_last_print(std::string data_url);
  std::optional<std::string> last_print() const;

  // Adds printed copies to the total and announces the new total.
  std::uint64_t add_total_prints(std::uint64_t copies);
  std::uint64_t total_prints() const { return total_prints_.load(); }

  // A pool printer's live counters; both announce the whole pool, also when no printer has the id.
  void adjust_active_jobs(const std::string& printer_id, std::int32_t change);
  void add_printed_count(const std::string& printer_id, std::uint64_t count);

  // The computer's name and address come from `host`, asked before any lock is taken.
  model::ServerStatus build_server_status(const platform::HostFacts& host);

  // The language of the program's own sentences: true when the settings say exactly "id".
  bool is_indonesian() const;

 private:
  void emit(std::string_view event, model::Json payload) const;
  static std::size_t expire_clients(std::map<std::string, std::chrono::steady_clock::time_point>& clients,
                                    std::chrono::steady_clock::time_point now);

  SteadyClock clock_;
  Guarded<std::shared_ptr<EventSink>> sink_;
  Guarded<std::map<std::string, std::chrono::steady_clock::time_point>> clients_;
  Guarded<std::deque<model::ActivityEntry>> activity_log_;
  Guarded<std::optional<std::string>> last_print_;
  std::atomic<std::uint64_t> total_prints_{0};
};

}  // namespace tavrin::state
