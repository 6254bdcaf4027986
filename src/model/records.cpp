/*
 * Converts the records to JSON and reads a ConfiguredPrinter back. Each to_json builds an object
 * by assigning keys in the order they are to appear, and the two helpers at the top leave out
 * optionals without a value. Reading uses a table of FieldReader entries, each bound to a member
 * of a local ConfiguredPrinter, which read_record fills. The key names are repeated in the writer
 * and the reader of ConfiguredPrinter, so the two have to change together.
 */
#include "model/records.h"

#include <array>
#include <limits>

#include "model/ids.h"
#include "model/time_text.h"

namespace tavrin::model {
namespace {

// Tests for presence, not for content: an optional that holds an empty string or 0 is still
// written.
template <class T>
void put_optional(Json& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}

// Uses json_float because a float widened to double shows its rounding: 0.1f would print as
// 0.10000000149011612 instead of 0.1. A value that is present but infinite or NaN is written as
// null, not left out.
void put_optional_float(Json& object, const char* key, const std::optional<float>& value) {
  if (value) object[key] = json_float(*value);
}

}  // namespace

PrintJob PrintJob::create(std::string client_ip, std::string filename, std::uint32_t copies, CutMode cut_mode,
                          std::optional<std::string> target_printer) {
  PrintJob job;
  job.created_at = now_rfc3339_utc();
  // Copied rather than read from the clock again, so both times of a new job are equal.
  job.updated_at = job.created_at;
  job.id = new_job_id();
  job.copies = copies == 0 ? 1 : copies;
  job.client_ip = std::move(client_ip);
  job.filename = std::move(filename);
  job.cut_mode = cut_mode;
  job.target_printer = std::move(target_printer);
  return job;
}

Json to_json(const PrintJob& job) {
  Json o = Json::object();
  o["id"] = job.id;
  o["client_ip"] = job.client_ip;
  o["filename"] = job.filename;
  o["copies"] = job.copies;
  put_optional(o, "target_printer", job.target_printer);
  put_optional(o, "assigned_printer", job.assigned_printer);
  o["cut_mode"] = as_str(job.cut_mode);
  put_optional(o, "paper_size", job.paper_size);
  o["status"] = as_str(job.status);
  put_optional_float(o, "scale", job.scale);
  put_optional_float(o, "x_offset", job.x_offset);
  put_optional_float(o, "y_offset", job.y_offset);
  o["created_at"] = job.created_at;
  o["updated_at"] = job.updated_at;
  put_optional(o, "completed_at", job.completed_at);
  put_optional(o, "error_message", job.error_message);
  o["retry_count"] = job.retry_count;
  return o;
}

Json to_json(const ConfiguredPrinter& p) {
  Json o = Json::object();
  o["id"] = p.id;
  o["system_name"] = p.system_name;
  o["alias"] = p.alias;
  o["is_online"] = p.is_online;
  o["is_ready"] = p.is_ready;
  o["status"] = as_str(p.status);
  o["paper_status"] = p.paper_status;
  o["ribbon_status"] = p.ribbon_status;
  o["paper_size"] = p.paper_size;
  o["cut_mode"] = as_str(p.cut_mode);
  o["active_jobs"] = p.active_jobs;
  o["enabled"] = p.enabled;
  o["is_default"] = p.is_default;
  put_optional(o, "total_printed_count", p.total_printed_count);
  put_optional(o, "last_seen", p.last_seen);
  put_optional(o, "ticket_path", p.ticket_path);
  return o;
}

Json to_json(const ActivityEntry& e) {
  Json o = Json::object();
  o["id"] = e.id;
  o["timestamp"] = e.timestamp;
  o["message"] = e.message;
  o["level"] = e.level;
  return o;
}

// Works on the caller's object so that a larger message can carry the status members beside its
// own. A key that is already there gets overwritten.
void append_members(const ServerStatus& s, Json& o) {
  o["is_running"] = s.is_running;
  o["port"] = s.port;
  o["https_port"] = s.https_port ? Json(*s.https_port) : Json(nullptr);
  o["https_active"] = s.https_active;
  o["ip"] = s.ip;
  o["server_name"] = s.server_name;
  o["version"] = s.version;
  o["mdns_active"] = s.mdns_active;
  o["active_printers"] = s.active_printers;
  o["queue_length"] = s.queue_length;
  o["computer_name"] = s.computer_name;
  o["connected_clients"] = s.connected_clients;
  o["total_prints"] = s.total_prints;
  put_optional(o, "last_printed_thumbnail", s.last_printed_thumbnail);
  put_optional(o, "uptime_seconds", s.uptime_seconds);
}

Json to_json(const ServerStatus& s) {
  Json o = Json::object();
  append_members(s, o);
  return o;
}

Json to_json(const SystemPrinter& p) {
  Json o = Json::object();
  o["system_name"] = p.system_name;
  o["is_default"] = p.is_default;
  o["is_online"] = p.is_online;
  put_optional(o, "driver_name", p.driver_name);
  put_optional(o, "port_name", p.port_name);
  return o;
}

Result<ConfiguredPrinter> read_configured_printer(const Json& value) {
  ConfiguredPrinter p;
  // These two values stand when the object form leaves out status or is_default, which are not
  // required.
  p.status = PrinterState::Ready;
  p.is_default = false;
  // The entries refer to members of p, so the table must not outlive it. Their order is also the
  // order of the array form: an entry inserted in the middle shifts the meaning of every later
  // position.
  const std::array<FieldReader, 16> fields{{
      {"id", "", true, text_into(p.id)},
      {"system_name", "systemName", true, text_into(p.system_name)},
      {"alias", "", true, text_into(p.alias)},
      {"is_online", "isOnline", true, bool_into(p.is_online)},
      {"is_ready", "isReady", true, bool_into(p.is_ready)},
      {"status", "", false, enum_into(p.status, &read_printer_state)},
      {"paper_status", "paperStatus", true, text_into(p.paper_status)},
      {"ribbon_status", "ribbonStatus", true, text_into(p.ribbon_status)},
      {"paper_size", "paperSize", true, text_into(p.paper_size)},
      {"cut_mode", "cutMode", true, enum_into(p.cut_mode, &read_cut_mode)},
      {"active_jobs", "activeJobs", true, unsigned_into(p.active_jobs, "u32")},
      {"enabled", "", true, bool_into(p.enabled)},
      {"is_default", "isDefault", false, bool_into(p.is_default)},
      {"total_printed_count", "totalPrintedCount", false,
       [&p](const Json& v) -> Status {
         // An explicit null means the same as a missing key: no count.
         if (v.is_null()) {
           p.total_printed_count.reset();
           return {};
         }
         auto read = read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64");
         if (!read) return Err{read.error()};
         p.total_printed_count = *read;
         return {};
       }},
      {"last_seen", "lastSeen", false, optional_text_into(p.last_seen)},
      {"ticket_path", "ticketPath", false, optional_text_into(p.ticket_path)},
  }};
  // The twelfth entry is enabled, the last required one. An array of 11 items is refused; one of
  // 12 to 16 is accepted, and members past its end keep their defaults. On an error p is dropped,
  // so a half-filled printer is not returned.
  if (auto read = read_record(value, fields, "ConfiguredPrinter", 12); !read) return Err{read.error()};
  return p;
}

}  // namespace tavrin::model
