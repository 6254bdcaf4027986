#pragma once

// The ten settings that the operator changes and that outlive the program, with their defaults,
// their one JSON form (stored text and the UI's answer) and the strict readers.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "model/enums.h"
#include "model/strict_json.h"

namespace tavrin::state {

struct AppSettings {
  std::uint16_t port = 47821;
  bool auto_start_server = true;
  bool enable_mdns = true;
  std::string mdns_service_name;
  model::RoutingStrategy default_routing_strategy = model::RoutingStrategy::LeastBusy;
  model::CutMode auto_cut_mode = model::CutMode::None;
  std::uint32_t default_copies = 1;
  std::uint64_t poll_interval_secs = 3;
  bool dark_mode = true;
  std::string language = "en";

  // The default values; the service name is the computer's name.
  static AppSettings defaults(std::string computer_name);

  // Compact JSON, all ten keys in field order.
  std::string serialize() const;

  // Strict: both key forms, duplicates rejected, every field but language required; object or
  // array form. From text, white space may surround the value and nothing may follow it.
  static Result<AppSettings> deserialize(std::string_view text);
  static Result<AppSettings> deserialize(const model::Json& value);
  // Text arguments would otherwise be ambiguous, since a JSON value can be built from a string.
  static Result<AppSettings> deserialize(const std::string& text) { return deserialize(std::string_view(text)); }
  static Result<AppSettings> deserialize(const char* text) { return deserialize(std::string_view(text)); }

  bool operator==(const AppSettings&) const = default;
};

// "en": what the readers put into `language` when it is missing.
std::string_view default_language();

// "id" for "id", "in" or "indonesian" (trimmed, any letter case); "en" for anything else.
std::string normalize_language(std::string_view text);

}  // namespace tavrin::state
