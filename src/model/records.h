#pragma once

// The five records that carry the program's data to the UI and to the booths. Each has exactly
// one JSON form: keys in field order, absent optionals left out (except ServerStatus::https_port).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "model/enums.h"
#include "model/strict_json.h"

namespace tavrin::model {

struct PrintJob {
  std::string id;
  std::string client_ip;
  std::string filename;
  std::uint32_t copies = 1;
  std::optional<std::string> target_printer;
  std::optional<std::string> assigned_printer;
  CutMode cut_mode = CutMode::None;
  std::optional<std::string> paper_size;
  JobStatus status = JobStatus::Pending;
  std::optional<float> scale;
  std::optional<float> x_offset;
  std::optional<float> y_offset;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> completed_at;
  std::optional<std::string> error_message;
  std::uint32_t retry_count = 0;

  // A new pending job with a fresh id, stamped now; 0 copies become 1.
  static PrintJob create(std::string client_ip, std::string filename, std::uint32_t copies, CutMode cut_mode,
                         std::optional<std::string> target_printer);
};

struct ConfiguredPrinter {
  std::string id;
  std::string system_name;
  std::string alias;
  bool is_online = true;
  bool is_ready = true;
  PrinterState status = PrinterState::Ready;
  std::string paper_status = "OK";
  std::string ribbon_status = "OK";
  std::string paper_size = "Auto";
  CutMode cut_mode = CutMode::None;
  std::uint32_t active_jobs = 0;
  bool enabled = true;
  bool is_default = false;
  std::optional<std::uint64_t> total_printed_count;
  std::optional<std::string> last_seen;  // local time with the local offset
  std::optional<std::string> ticket_path;
};

struct ActivityEntry {
  std::string id;
  std::string timestamp;
  std::string message;
  std::string level;  // "info" or "warn"
};

struct ServerStatus {
  bool is_running = false;
  std::uint16_t port = 0;
  std::optional<std::uint16_t> https_port;
  bool https_active = false;
  std::string ip;
  std::string server_name;
  std::string version;
  bool mdns_active = false;
  std::uint32_t active_printers = 0;
  std::uint32_t queue_length = 0;
  std::string computer_name;
  std::uint64_t connected_clients = 0;
  std::uint64_t total_prints = 0;
  std::optional<std::string> last_printed_thumbnail;
  std::optional<std::uint64_t> uptime_seconds;
};

struct SystemPrinter {
  std::string system_name;
  bool is_default = false;
  bool is_online = false;
  std::optional<std::string> driver_name;
  std::optional<std::string> port_name;
};

Json to_json(const PrintJob& job);
Json to_json(const ConfiguredPrinter& printer);
Json to_json(const ActivityEntry& entry);
Json to_json(const ServerStatus& status);
Json to_json(const SystemPrinter& printer);

// Appends the status's members, in field order, to an object the caller has opened.
void append_members(const ServerStatus& status, Json& object);

template <class Record>
Json to_json(const std::vector<Record>& records) {
  Json list = Json::array();
  for (const auto& record : records) list.push_back(to_json(record));
  return list;
}

// Strict reader: snake_case or camelCase keys, duplicates rejected, object or array form.
Result<ConfiguredPrinter> read_configured_printer(const Json& value);

}  // namespace tavrin::model
