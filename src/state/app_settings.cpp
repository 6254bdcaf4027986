/*
 * Converts the settings between the struct and JSON. Text is parsed first and then takes the same
 * path as a ready JSON value: a table of fields, each bound to a member of a fresh struct, is
 * handed to one record reader. A parse or field error ends the read and is passed on, so a caller
 * gets a complete struct or an error.
 */
#include "state/app_settings.h"

#include <array>
#include <functional>
#include <limits>
#include <utility>

#include "base/text.h"

namespace tavrin::state {
namespace {

using model::bool_into;
using model::enum_into;
using model::FieldReader;
using model::Json;
using model::text_into;
using model::unsigned_into;

constexpr std::string_view StructName = "AppSettings";
// The array form may leave out the last field, the language.
constexpr std::size_t MinArrayLength = 9;

}  // namespace

// The other values come from the member initialisers; only the service name starts empty and needs
// the computer's name.
AppSettings AppSettings::defaults(std::string computer_name) {
  AppSettings settings;
  settings.mdns_service_name = std::move(computer_name);
  return settings;
}

// The keys match the first name of each row in the reader's table, so a renamed key must change in
// both places or stored settings no longer read back.
std::string AppSettings::serialize() const {
  Json o = Json::object();
  o["port"] = port;
  o["auto_start_server"] = auto_start_server;
  o["enable_mdns"] = enable_mdns;
  o["mdns_service_name"] = mdns_service_name;
  o["default_routing_strategy"] = model::as_str(default_routing_strategy);
  o["auto_cut_mode"] = model::as_str(auto_cut_mode);
  o["default_copies"] = default_copies;
  o["poll_interval_secs"] = poll_interval_secs;
  o["dark_mode"] = dark_mode;
  o["language"] = language;
  return model::dump_json(o);
}

Result<AppSettings> AppSettings::deserialize(std::string_view text) {
  auto parsed = model::parse_strict_json(text);
  if (!parsed) return Err{parsed.error()};
  return deserialize(*parsed);
}

Result<AppSettings> AppSettings::deserialize(const Json& value) {
  // Every field but the language must come from the input; only the language has a default here.
  AppSettings s;
  s.language = std::string(default_language());
  // Keep the order, with language last: the array form has no names, and its minimum of 9 out of
  // 10 leaves out just the final row. An empty second name means the field has one spelling.
  const std::array<FieldReader, 10> fields{{
      {"port", "", true, unsigned_into(s.port, "u16")},
      {"auto_start_server", "autoStartServer", true, bool_into(s.auto_start_server)},
      {"enable_mdns", "enableMdns", true, bool_into(s.enable_mdns)},
      {"mdns_service_name", "mdnsServiceName", true, text_into(s.mdns_service_name)},
      {"default_routing_strategy", "defaultRoutingStrategy", true,
       enum_into(s.default_routing_strategy, &model::read_routing_strategy)},
      {"auto_cut_mode", "autoCutMode", true, enum_into(s.auto_cut_mode, &model::read_cut_mode)},
      {"default_copies", "defaultCopies", true, unsigned_into(s.default_copies, "u32")},
      {"poll_interval_secs", "pollIntervalSecs", true, unsigned_into(s.poll_interval_secs, "u64")},
      {"dark_mode", "darkMode", true, bool_into(s.dark_mode)},
      {"language", "", false, text_into(s.language)},
  }};
  // The readers write straight into s, which may be half filled on failure; it is dropped here and
  // only the error leaves.
  if (auto read = model::read_record(value, fields, StructName, MinArrayLength); !read) return Err{read.error()};
  return s;
}

std::string_view default_language() { return "en"; }

std::string normalize_language(std::string_view text) {
  // ASCII lower-casing decides these comparisons exactly as full Unicode lower-casing would.
  const std::string lowered = base::ascii_lower(base::trim_unicode_whitespace(text));
  // The whole text must match: " Indonesian " gives "id", but "id-ID" gives "en". deserialize does
  // not call this.
  if (lowered == "id" || lowered == "in" || lowered == "indonesian") return "id";
  return "en";
}

}  // namespace tavrin::state
